// The library session's steps, shared by boot and the shell: making a loaded
// session the store's (its member and offline state, the calendar, then the
// installs hydrated against its games), and logging out into pairing.

import { logoutSession } from './bridge.js';
import { setCalendarCache } from './calendar-labels.js';
import { store } from './store.js';

export const reloadPage = () => location.reload();

// `beforeHydrate` runs once the member and the calendar are set, before the store
// reads the installs.
export async function adoptSession(session, beforeHydrate = () => {}) {
  store.setSession(session.me.userId, session.offline);
  setCalendarCache(session.calendar);
  beforeHydrate();
  await store.hydrate(session.games);
}

// Logs out, then reloads into pairing. A failed log-out rejects and leaves the page
// as it is, unless `always`: then the page reloads all the same (the token may
// already be gone).
export async function logOutAndReload({ always = false } = {}) {
  try {
    await logoutSession();
  } catch (err) {
    if (!always) throw err;
  }
  reloadPage();
}
