// Fresh page modules for one test: a new store, view life cycle, shell slots and
// stand-in back end, as a page load would have them. Test files must mock
// '../src/shell-interface.js' with the stand-in bridge themselves (vi.mock is
// hoisted per file).

import { vi } from 'vitest';
// Loaded before any reset, so that the mocked shell interface, which the module
// registry keeps across resets, answers from this one stand-in.
import '../../src/shell-interface.js';
import { standIn } from './stand-in.js';

export async function freshPages() {
  vi.resetModules();
  standIn.reset();
  localStorage.clear();
  document.body.className = '';
  document.body.innerHTML = '<div id="app"></div>';
  const [storeModule, cards, navigation, shell, views, viewLife, calendar] = await Promise.all([
    import('../../src/store.js'),
    import('../../src/cards.js'),
    import('../../src/navigation.js'),
    import('../../src/shell.js'),
    import('../../src/views.js'),
    import('../../src/view-life.js'),
    import('../../src/calendar-labels.js'),
  ]);
  return { standIn, store: storeModule.store, cards, navigation, shell, views, viewLife, calendar };
}

// A catalogue game with the fields the card reads; `fields` override them.
export function game(slug, fields = {}) {
  return {
    slug,
    title: slug.toUpperCase(),
    version: '1.0',
    distribution: 'archive',
    requiredTier: 0,
    unlocked: true,
    platform: 'pc',
    platforms: { pc: true },
    completed: true,
    versionsNewestFirst: ['1.0'],
    rating: { avg: 0, ratingCount: 0, reviewCount: 0 },
    ...fields,
  };
}

// Lets every answer and timer that is already due run.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Waits for the overlays' fades to end: every closed overlay gone from the document,
// every new one shown.
export const overlaysSettled = () =>
  vi.waitFor(() => {
    if (document.querySelector('.modal-overlay:not(.show), .lightbox:not(.show)')) throw new Error('an overlay is still fading');
  });
