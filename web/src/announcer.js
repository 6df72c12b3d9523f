// One polite live region for the whole page: what the launcher did that the member
// did not see happen where they are (an install started, paused, finished or
// failed; what Verify found) is read out by a screen reader without moving focus.

import { shownTitle } from './format.js';
import { store } from './store.js';

const REGION_ID = 'vmq-announcer';

function region() {
  let element = document.getElementById(REGION_ID);
  if (!element) {
    element = document.createElement('div');
    element.id = REGION_ID;
    element.className = 'sr-only';
    element.setAttribute('role', 'status');
    element.setAttribute('aria-live', 'polite');
    document.body.append(element);
  }
  return element;
}

// A sentence written again is announced again: the region is emptied first and
// filled on the next frame.
export function announce(text) {
  const element = region();
  element.textContent = '';
  requestAnimationFrame(() => {
    element.textContent = text;
  });
}

const titleOf = (slug) => shownTitle(store.catalogGame(slug)?.title ?? slug);

const SENTENCES = {
  started: (title, update) => `${update ? 'Updating' : 'Installing'} ${title}.`,
  paused: (title, update) => `${update ? 'Update' : 'Install'} of ${title} paused.`,
  installed: (title, update) => `${title} ${update ? 'updated' : 'installed'}.`,
  failed: (title, update) => `Couldn't ${update ? 'update' : 'install'} ${title}.`,
};

let bound = false;

// Once per page, before the store starts any install.
export function bindInstallAnnouncements() {
  if (bound) return;
  bound = true;
  region();
  store.onInstallEvent(({ kind, slug, update }) => {
    const sentence = SENTENCES[kind];
    if (sentence) announce(sentence(titleOf(slug), update));
  });
}
