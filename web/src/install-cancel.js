// Cancelling a first install that has started deletes what it has downloaded, so
// the member is asked first. A queued install has nothing on disk yet, and a
// cancelled update keeps the installed folder: both are cancelled at once.

import { shownTitle } from './format.js';
import { confirmDialog } from './overlays.js';
import { store } from './store.js';

const STARTED = new Set(['downloading', 'paused']);
const CANCELLABLE = new Set(['downloading', 'paused', 'queued']);

export async function cancelAfterAsking(slug) {
  const { status, installPath } = store.get(slug);
  if (STARTED.has(status) && !installPath) {
    const title = shownTitle(store.catalogGame(slug)?.title ?? slug);
    const confirmed = await confirmDialog(
      `Cancel installing ${title}?`,
      'The files downloaded so far will be deleted. You can install the game again later.',
      { confirmLabel: 'Cancel install', cancelLabel: status === 'paused' ? 'Keep paused' : 'Keep installing', danger: true },
    );
    // The install may have ended while the question was open.
    if (!confirmed || !CANCELLABLE.has(store.get(slug).status)) return;
  }
  store.cancel(slug);
}
