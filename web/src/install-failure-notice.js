// A failed install or update is told over the view in use, naming the game and
// the reason, besides the failed row that Downloads keeps for a retry.

import { shownTitle } from './format.js';
import { showNotice } from './overlays.js';
import { store } from './store.js';

let bound = false;

// Once per page: the listener lives as long as the page.
export function bindInstallFailureNotices() {
  if (bound) return;
  bound = true;
  store.onInstallFailure(({ slug, update, error }) => {
    const title = shownTitle(store.catalogGame(slug)?.title ?? slug);
    showNotice(`Couldn't ${update ? 'update' : 'install'} ${title}`, error);
  });
}
