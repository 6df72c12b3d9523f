// The one way an address enters a style attribute as url('...'). Escaping HTML is
// not enough there: a quote or parenthesis in an address from the site would end
// the CSS string and restyle the page. Only web and sprite addresses pass.

const ALLOWED_SCHEME = /^(https?|sprite):/i;
const UNSAFE_IN_CSS = /["'()\\\s\x00-\x1f\x7f]/gu;

const percentEncode = (char) =>
  Array.from(new TextEncoder().encode(char), (byte) => '%' + byte.toString(16).toUpperCase().padStart(2, '0')).join('');

// The address ready for url('...'), or the empty text when it may not be used.
// The `html` template still escapes the result for the attribute itself.
export function cssUrl(address) {
  if (typeof address !== 'string' || !ALLOWED_SCHEME.test(address)) return '';
  return address.replace(UNSAFE_IN_CSS, percentEncode);
}
