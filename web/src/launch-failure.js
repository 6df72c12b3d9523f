// A launch the back end refused, told where the member pressed Play: the game page,
// a card or the home hero.

import { shownTitle } from './format.js';
import { confirmDialog, showNotice } from './overlays.js';
import { store } from './store.js';

// The back end does not start a game whose update stopped half way: the way on is
// to finish that update, so the notice offers it (the pages show the state before
// Play once they know of it; this is for an update that stopped after the installs
// were last read).
const UNFINISHED_UPDATE = /^The update( to v.+)? did not finish\./;

export function launchFailed(game, text) {
  const title = `Couldn't launch ${shownTitle(game.title)}`;
  if (!UNFINISHED_UPDATE.test(text)) {
    showNotice(title, text);
    return;
  }
  confirmDialog(title, text, { confirmLabel: 'Resume update', cancelLabel: 'Not now' }).then((resume) => {
    if (resume) store.enqueue(game.slug);
  });
}
