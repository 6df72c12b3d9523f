// The life cycle every view follows: what it must undo when it is left, and the
// generation that lets a late answer find out that its view is gone.

let cleanups = [];
let generation = 0;

export function onViewCleanup(fn) {
  cleanups.push(fn);
}

export function leaveView() {
  const pending = cleanups;
  cleanups = [];
  for (const fn of pending) fn();
  generation += 1;
}

export function viewGeneration() {
  return generation;
}

export function isCurrentView(taken) {
  return taken === generation;
}
