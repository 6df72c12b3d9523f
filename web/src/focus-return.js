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
