// From the main module's start to the shell: the boot loader, the stored session,
// pairing when there is none, the library session, the store's hydration, the
// shell with its first view, and the check for an interrupted save restore.
// A page load ends in the shell, the pairing screen, the failure screen, or a
// reload after an expired session was logged out.

import {
  clearApkCache,
  errorText,
  isSessionExpired,
  loadLibrarySession,
  osPlatform,
  restoreSession,
  savesRecoveryPending,
} from './bridge.js';
import { bootErrorHtml, bootLoaderHtml } from './boot-markup.js';
import { shownTitle } from './format.js';
import { bindInstallAnnouncements } from './announcer.js';
import { bindInstallFailureNotices } from './install-failure-notice.js';
import { checkLauncherUpdate } from './launcher-update.js';
import { startNavigation } from './navigation.js';
import { showNotice } from './overlays.js';
import { renderPairing } from './pairing.js';
import { hideSpoilers } from './preferences.js';
import { bindRateOnExit } from './rate-on-exit.js';
import { openSaveBackups } from './save-backups.js';
import { adoptSession, logOutAndReload, reloadPage } from './session.js';
import { setActiveNav } from './shell.js';
import { ensureHalfStarGradient } from './stars.js';
import { store } from './store.js';

const HINT_AFTER_MS = 12000;
const HINT_TEXT = "Still working — if this doesn't clear, check your connection or restart the launcher.";
const ignore = () => {};

const appRoot = () => document.getElementById('app');

function renderBootLoader(root) {
  root.innerHTML = bootLoaderHtml();
}

// The failure screen: the text, "Retry", and "Log in again".
export function renderBootError(text) {
  const root = appRoot();
  root.innerHTML = bootErrorHtml(text);
  root.querySelector('#boot-retry').addEventListener('click', reloadPage);
  root.querySelector('#boot-login').addEventListener('click', () =>
    logOutAndReload().catch((err) => renderBootError(errorText(err))),
  );
}

// Opens the save backup panel for the first install whose restore was interrupted.
function checkSaveRecovery() {
  savesRecoveryPending().then(
    (pending) => {
      if (pending.length === 0) return;
      const { slug, platform } = pending[0];
      openSaveBackups(slug, platform, shownTitle(store.catalogGame(slug)?.title ?? slug));
    },
    (err) => showNotice('Save recovery check failed', errorText(err)),
  );
}

export async function boot() {
  const root = appRoot();
  // Only while boot waits: a boot that has ended leaves no timer behind.
  const hintTimer = setTimeout(() => {
    const hint = document.getElementById('boot-hint');
    if (hint) hint.textContent = HINT_TEXT;
  }, HINT_AFTER_MS);
  try {
    await bootSteps(root);
  } finally {
    clearTimeout(hintTimer);
  }
}

async function bootSteps(root) {
  if ((await restoreSession()) !== true) {
    await renderPairing(root, reloadPage);
    return;
  }

  let osFamily = 'pc';
  try {
    osFamily = await osPlatform();
  } catch {
    // The launcher runs on a desktop unless it says otherwise.
  }
  store.setPlatform(osFamily);
  if (osFamily === 'android') clearApkCache().catch(ignore);
  if (localStorage.getItem('vmq_autoupdate') !== '0') checkLauncherUpdate({ silent: true });

  let session;
  try {
    session = await loadLibrarySession(store.getPlatform());
  } catch (err) {
    if (!isSessionExpired(err)) {
      renderBootError(errorText(err));
      return;
    }
    await logOutAndReload();
    return;
  }
  const { me, games } = session;
  await adoptSession(session);
  ensureHalfStarGradient();
  bindRateOnExit();
  bindInstallFailureNotices();
  bindInstallAnnouncements();
  const navigation = startNavigation(root, me, games, osFamily);
  checkSaveRecovery();
  setActiveNav('home');
  navigation.setBadges();
}

// The main module's start: the loader, the spoiler class, then boot. Whatever
// escapes boot is shown on the failure screen, never a blank page. A page without
// the root element (the test builds' self-check page) shares the module, not boot.
export function startPages() {
  const root = appRoot();
  if (!root) return;
  renderBootLoader(root);
  try {
    document.body.classList.toggle('spoilers-hidden', hideSpoilers());
    boot().catch((err) => renderBootError(errorText(err)));
  } catch (err) {
    renderBootError(errorText(err));
  }
}
