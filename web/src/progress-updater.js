// The progress bar and label of an install, in a card or on the game page, moved in
// place as progress events arrive.

import { withData } from './dom.js';
import { amountText, progressPercent } from './progress.js';
import { store } from './store.js';

// The bar's width and the label for a game's state.
export function progressTexts(state) {
  const p = progressPercent(state.progress);
  return { width: `${p}%`, label: `${p}% · ${amountText(state.progress ?? { done: 0, total: 0 })}` };
}

// A progress listener that moves one game's bar and label without redrawing.
export function progressUpdater(container) {
  return (slug) => {
    const { width, label } = progressTexts(store.get(slug));
    for (const bar of withData(container, 'prog', slug)) bar.style.width = width;
    for (const text of withData(container, 'proglabel', slug)) text.textContent = label;
  };
}
