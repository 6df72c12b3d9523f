// Finding the elements of one game in rendered markup.

// Elements under `root` whose data attribute `name` holds exactly `value`. The value
// is compared, never written into a selector, so a slug with quotes, brackets or
// backslashes finds its elements like any other.
export function withData(root, name, value) {
  const attribute = `data-${name}`;
  return [...root.querySelectorAll(`[${attribute}]`)].filter((el) => el.getAttribute(attribute) === value);
}
