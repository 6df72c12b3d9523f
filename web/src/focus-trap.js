// Keeping the keyboard inside an overlay. Tab is recognised by the key it comes from,
// not only by its name: WebKitGTK reports Shift+Tab as the X keysym ISO_Left_Tab,
// whose `key` is "Unidentified" while `code` and `keyCode` still name the Tab key.

const TAB_KEY_CODE = 9;

const CANDIDATES = 'button, [href], input, select, textarea, [tabindex]';

export function isTabKey(event) {
  return event.key === 'Tab' || event.code === 'Tab' || event.keyCode === TAB_KEY_CODE;
}

// The controls Tab stops at, in document order.
function tabStops(container) {
  return [...container.querySelectorAll(CANDIDATES)].filter((el) => !el.disabled && el.tabIndex >= 0);
}

// Tab and Shift+Tab move the focus through `container`'s own controls and never
// past them: past either end the focus wraps round, or, when `onLeave` is given,
// that is called instead (the caller decides where the focus goes). The container
// itself, or anything else inside that is not a stop, counts as standing before the
// first stop for Tab and after the last for Shift+Tab. A control that cannot take
// the focus (hidden) is passed over.
export function trapTab(container, { onLeave } = {}) {
  container.addEventListener('keydown', (event) => {
    if (!isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const stops = tabStops(container);
    const step = event.shiftKey ? -1 : 1;
    const at = stops.indexOf(document.activeElement);
    let i = at === -1 ? (step > 0 ? 0 : stops.length - 1) : at + step;
    for (let tries = 0; tries < stops.length; tries += 1, i += step) {
      if (i < 0 || i >= stops.length) {
        if (onLeave) {
          onLeave();
          return;
        }
        i = (i + stops.length) % stops.length;
      }
      stops[i].focus();
      if (document.activeElement === stops[i]) return;
    }
  });
}
