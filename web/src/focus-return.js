// Giving the focus back after a native dialog (the folder chooser) or a redraw took
// it: the document's focus then rests on its body, where the next Tab starts from
// the page behind an open dialog. A focus that moved on to something else (a notice,
// another control) stays where it is.

function focusLost() {
  const here = document.activeElement;
  return !here || here === document.body || !here.isConnected || here.disabled === true;
}

// `again()` finds, in the document as it is now, the control that opened the dialog
// (or the one that stands in for it when a redraw took it away).
export function focusBack(again) {
  if (!focusLost()) return;
  const target = again();
  if (target?.isConnected && !target.disabled) target.focus();
}

// Classes that tell a state, not which control it is.
const STATE_CLASSES = new Set(['active', 'show', 'btn-stop', 'btn-gold', 'is-offline']);

// What names a control across a redraw: its id, else its tag with its classes and
// data attributes; and the game it belongs to (its own or its row's data-slug).
export function controlKey(element) {
  if (!(element instanceof HTMLElement)) return null;
  let selector = element.id ? `#${CSS.escape(element.id)}` : element.tagName.toLowerCase();
  if (!element.id) {
    for (const name of element.classList) if (!STATE_CLASSES.has(name)) selector += `.${CSS.escape(name)}`;
    for (const [name, value] of Object.entries(element.dataset)) {
      const attribute = name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
      selector += `[data-${attribute}="${CSS.escape(value)}"]`;
    }
  }
  return { selector, slug: slugOf(element) };
}

const enabled = (element) => element && !element.disabled && !element.hidden && !element.closest('[inert]');
const slugOf = (element) => element.closest('[data-slug]')?.dataset.slug ?? null;

// The control that `key` names in `root` as it is now (of the same game where
// several match), else an enabled control of the same game (its row), else none.
export function findControl(key, root = document) {
  if (!key) return null;
  const same = [...root.querySelectorAll(key.selector)].filter(enabled);
  const found = same.find((element) => slugOf(element) === key.slug) ?? same[0];
  if (found) return found;
  if (key.slug === null) return null;
  const slug = CSS.escape(key.slug);
  return [...root.querySelectorAll(`button[data-slug="${slug}"], [data-slug="${slug}"] button`)].find(enabled) ?? null;
}

// Writes `container` anew with `write` and keeps the focus on the control that had
// it, as drawn now (or on a control of its row): a redraw that takes the focused
// element away would otherwise drop the focus on the document's body. Where neither
// is drawn any more, the caller that knows where it goes gives it back.
export function redrawKeepingFocus(container, write) {
  const here = document.activeElement;
  const key = here && here !== document.body && container.contains(here) ? controlKey(here) : null;
  write();
  if (key) focusBack(() => findControl(key, container));
}
