// Plays an entry animation again: the class comes off, a layout is forced so the
// browser sees it gone, and it goes back on.
export function restartAnimation(element, className) {
  element.classList.remove(className);
  void element.offsetWidth;
  element.classList.add(className);
}
