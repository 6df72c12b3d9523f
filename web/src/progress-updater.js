// The progress bar and label of an install, in a card or on the game page, moved in
// place as progress events arrive.

import { withData } from './dom.js';
import { formatSize } from './format.js';
import { progressPercent } from './progress.js';
import { store } from './store.js';

// The bar's width and the label for a game's state.
export function progressTexts(state) {
  const p = progressPercent(state.progress);
  const done = state.progress?.done ?? 0;
  const total = state.progress?.total ?? 0;
  return { width: `${p}%`, label: `${p}% · ${formatSize(done)} / ${formatSize(total)}` };
}

// A progress listener that moves one game's bar and label without redrawing.
export function progressUpdater(container) {
  return (slug) => {
    const { width, label } = progressTexts(store.get(slug));
    for (const bar of withData(container, 'prog', slug)) bar.style.width = width;
    for (const text of withData(container, 'proglabel', slug)) text.textContent = label;
  };
}
