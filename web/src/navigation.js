// The navigation controller that boot starts with the shell. It holds the account
// and the game list of the current platform, opens views by id, reloads the
// library session on Refresh, switches the catalogue's platform for the game page,
// shows the offline state, logs out and opens the upgrade page.

import { errorText, loadLibrarySession, openExternal } from './bridge.js';
import { showNotice } from './overlays.js';
import { adoptSession, logOutAndReload, reloadPage } from './session.js';
import { offlineBannerHtml, renderShell, setLockedHint } from './shell.js';
import { store } from './store.js';
import { upgradeUrl } from './upgrade-url.js';
import { viewDrawers } from './views.js';
import { leaveView } from './view-life.js';

// The arguments each view's drawer takes; any other id draws the home view.
const withCatalogue = (c) => [c.ma, c.games, c.me, c.ctx];
const VIEW_ARGS = {
  home: withCatalogue,
  library: withCatalogue,
  browse: withCatalogue,
  calendar: (c) => [c.ma],
  sprites: (c) => [c.ma, c.games, c.osFamily],
  updates: (c) => [c.ma, c.games],
  downloads: (c) => [c.ma, c.games],
  settings: (c) => [c.ma, c.me],
};

const lockedCount = (games) => games.filter((game) => !game.unlocked).length;
const RETRY_SHOWN_MS = 600;
const STILL_OFFLINE = 'Still offline: the site could not be reached.';
const ignore = () => {};

export function startNavigation(root, me, games, osFamily) {
  const state = {
    me,
    games,
    currentView: 'home',
    // Raised by every platform switch, Refresh and log-out: only the newest may still change state.
    catalogRequest: 0,
    gamesByPlatform: new Map([[store.getPlatform(), games]]),
  };
  let shell = null;

  function setBadges() {
    shell.setUpdates(store.updatable().length);
    shell.setDownloads(store.activeSlugs().length);
  }

  // The banner stays while the store is offline; its note and button belong to it.
  function updateOfflineBanner() {
    const offline = store.isOffline();
    document.body.classList.toggle('is-offline', offline);
    const shown = root.querySelector('#offline-banner');
    if (!offline) {
      shown?.remove();
      return;
    }
    if (shown) return;
    const banner = document.createElement('div');
    banner.id = 'offline-banner';
    banner.className = 'offline-banner';
    banner.innerHTML = offlineBannerHtml();
    banner.querySelector('button').addEventListener('click', () => onRefresh());
    root.appendChild(banner);
    if (refreshing > 0) showRetrying(true);
  }

  // While a reconnection runs, the refresh buttons and the banner's button say so and
  // cannot be pressed again, and the banner's note is empty until the attempt ends.
  function showRetrying(on) {
    shell.setRefreshing(on);
    const button = root.querySelector('#offline-banner button');
    if (!button) return;
    button.disabled = on;
    button.setAttribute('aria-busy', String(on));
    button.textContent = on ? 'Retrying…' : 'Retry connection';
    if (on) sayOnBanner('');
  }

  function sayOnBanner(text) {
    const note = root.querySelector('#offline-banner .offline-note');
    if (note) note.textContent = text;
  }

  function onNavigate(id) {
    state.currentView = id;
    leaveView();
    const drawn = Object.hasOwn(VIEW_ARGS, id) ? id : 'home';
    const draw = viewDrawers.get(drawn);
    if (draw) {
      draw(...VIEW_ARGS[drawn]({ ma: shell.ma, games: state.games, me: state.me, ctx, osFamily }));
    } else {
      shell.ma.replaceChildren();
    }
    shell.setActive(id);
  }

  function redraw() {
    onNavigate(state.currentView);
    setBadges();
  }

  // Reconnections running; the buttons show the work until the last ends, and for
  // at least RETRY_SHOWN_MS, so that an answer that comes at once (a site that is down
  // answers from the saved library) is still seen to be tried. Then the banner says
  // how the last answered attempt ended, again when it ended as before.
  let refreshing = 0;
  let stillOffline = false;

  async function onRefresh() {
    refreshing += 1;
    showRetrying(true);
    const shownLongEnough = new Promise((resolve) => setTimeout(resolve, RETRY_SHOWN_MS));
    try {
      await refreshSession();
    } finally {
      await shownLongEnough;
      refreshing -= 1;
      if (refreshing === 0) {
        showRetrying(false);
        sayOnBanner(stillOffline ? STILL_OFFLINE : '');
      }
    }
  }

  async function refreshSession() {
    const platform = store.getPlatform();
    const request = ++state.catalogRequest;
    const superseded = () => state.catalogRequest !== request || store.getPlatform() !== platform;
    const wasOffline = store.isOffline();
    let session;
    try {
      session = await loadLibrarySession(platform);
    } catch (err) {
      // The site answered, if only with a failure: it is no longer "still offline".
      stillOffline = false;
      if (state.catalogRequest !== request) return;
      showNotice('Could not reconnect', errorText(err));
      redraw();
      return;
    }
    if (superseded()) return;
    state.me = session.me;
    state.games = session.games;
    stillOffline = wasOffline && session.offline;
    await adoptSession(session, () => {
      updateOfflineBanner();
      state.gamesByPlatform = new Map([[platform, state.games]]);
    });
    if (superseded()) return;
    shell.setTier(state.me);
    setLockedHint(root, lockedCount(state.games));
    redraw();
  }

  // The game list of another platform; the caller draws itself again with it.
  async function selectPlatform(platform) {
    if (platform === store.getPlatform()) return state.games;
    const request = ++state.catalogRequest;
    if (!state.gamesByPlatform.has(platform)) {
      const session = await loadLibrarySession(platform);
      if (state.catalogRequest !== request) return state.games;
      if (session.me.userId !== state.me.userId) {
        reloadPage();
        return [];
      }
      state.gamesByPlatform.set(platform, session.games);
      store.setSession(state.me.userId, session.offline);
      updateOfflineBanner();
    }
    store.setPlatform(platform);
    state.games = state.gamesByPlatform.get(platform);
    store.setCatalog(state.games);
    setLockedHint(root, lockedCount(state.games));
    setBadges();
    return state.games;
  }

  // A failed log-out leaves the user where they were.
  async function onLogout() {
    state.catalogRequest += 1;
    await logOutAndReload().catch(ignore);
  }

  function onUpgrade() {
    openExternal(upgradeUrl(state.me.source)).catch(ignore);
  }

  const ctx = { osFamily, selectPlatform };
  shell = renderShell(root, me, { onNavigate, onRefresh, onLogout, onUpgrade });
  updateOfflineBanner();
  setLockedHint(root, lockedCount(games));
  store.subscribe(setBadges);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && store.getPlatform() === 'android') store.hydrate(state.games);
  });
  onNavigate('home');
  return { ctx, setBadges, onNavigate, onRefresh, onLogout, onUpgrade };
}
