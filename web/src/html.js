// Markup built from template strings, escaped by default: every value placed in an
// `html` template is escaped, unless it is markup itself (the result of another `html`
// template, or a pre-built trusted fragment marked with `raw`). Lists are joined.
// The views build all their markup here, so no view escapes a value by hand.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

const escaped = (text) => String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);

class Markup {
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

// Marks `text` as markup to place as it is; only for fragments written in the code
// (icons, fixed markup), never for a value that came from outside.
export function raw(text) {
  return new Markup(String(text));
}

function placed(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(placed).join('');
  return escaped(value);
}

export function html(strings, ...values) {
  let text = strings[0];
  values.forEach((value, i) => {
    text += placed(value) + strings[i + 1];
  });
  return new Markup(text);
}
