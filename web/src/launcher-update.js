// The launcher's own update in the pages: the check, at start (silently) and from
// the settings view; the prompt and the updating notice of an installed copy; the
// download banner of a portable copy. Checking, downloading, verifying and
// installing are the back end's.

import { checkUpdate, errorText, openExternal, performApkSelfUpdate, performUpdate } from './bridge.js';
import { trapTab } from './focus-trap.js';
import { updateBannerHtml, updatePromptHtml, updatingHtml } from './launcher-update-markup.js';
import { mountOverlay, showNotice } from './overlays.js';
import { upgradeUrl } from './upgrade-url.js';

// The style sheet fades overlays out over 0.16 s.
const FADE_OUT_MS = 160;
const UP_TO_DATE = ['Up to date', "You're running the latest launcher version."];
const ignore = () => {};

export function autoUpdateEnabled() {
  return localStorage.getItem('vmq_autoupdate') !== '0';
}

export function setAutoUpdate(on) {
  localStorage.setItem('vmq_autoupdate', on ? '1' : '0');
}

function updateDialog(markup) {
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = markup;
  return overlay;
}

function fadeOut(overlay) {
  overlay.classList.remove('show');
  setTimeout(() => overlay.remove(), FADE_OUT_MS);
}

// Answers true for "Update & restart"; false for "Later", Escape or the backdrop.
export function confirmLauncherUpdate(version, notes) {
  const text = typeof notes === 'string' && notes.trim() !== '' ? notes.trim() : 'Bug fixes and improvements.';
  const overlay = updateDialog(updatePromptHtml(version, text));
  return new Promise((resolve) => {
    let answer = false;
    const later = overlay.querySelector('[data-answer="later"]');
    const close = mountOverlay(overlay, later, () => resolve(answer));
    const closeWith = (value) => {
      answer = value;
      close();
    };
    later.addEventListener('click', () => closeWith(false));
    overlay.querySelector('[data-answer="update"]').addEventListener('click', () => closeWith(true));
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeWith(false);
    });
  });
}

// The notice while the update installs: no button, Escape and the backdrop leave it.
export function showUpdatingModal() {
  const overlay = updateDialog(updatingHtml());
  overlay.classList.add('show');
  document.body.appendChild(overlay);
  // Keys no longer reach the control that started the update, nor Tab the page behind.
  const box = overlay.firstElementChild;
  box.tabIndex = -1;
  trapTab(overlay);
  box.focus();
  let open = true;
  return {
    close() {
      if (!open) return;
      open = false;
      fadeOut(overlay);
    },
  };
}

// Download is offered only with an address to open; without one the banner links
// to where the release can be had. Both open in the browser through the opener,
// never in the launcher's window. `replace`: a banner already up gives way to this
// one (a requested check shows the newest answer).
export function showUpdateBanner(info, { replace = false } = {}) {
  const shown = document.getElementById('vmq-update-banner');
  if (shown && !replace) return;
  shown?.remove();
  const banner = document.createElement('div');
  banner.id = 'vmq-update-banner';
  banner.className = 'update-banner';
  banner.innerHTML = updateBannerHtml(info.version, info.downloadUrl, upgradeUrl(''));
  banner.querySelector('#vmq-update-dl')?.addEventListener('click', () => {
    openExternal(info.downloadUrl).catch(ignore);
  });
  banner.querySelector('#vmq-update-link')?.addEventListener('click', (event) => {
    event.preventDefault();
    openExternal(event.currentTarget.getAttribute('href')).catch(ignore);
  });
  banner.querySelector('#vmq-update-x').addEventListener('click', () => banner.remove());
  document.body.prepend(banner);
}

function showUpdateFailed(err) {
  showNotice('Update failed', `${errorText(err)}\n\nYou can try again later.`);
}

// Runs one install command under the updating notice. An answer that arrives means
// no restart happened: for an installed copy that is the updater finding nothing
// newer than the running version.
async function installUnderNotice(run, onAnswer) {
  const notice = showUpdatingModal();
  try {
    await run();
  } catch (err) {
    notice.close();
    showUpdateFailed(err);
    return;
  }
  notice.close();
  onAnswer();
}

export async function checkLauncherUpdate({ silent = false } = {}) {
  let info;
  try {
    info = await checkUpdate();
  } catch (err) {
    if (!silent) showNotice('Update check failed', errorText(err));
    return;
  }
  if (!info.updateAvailable) {
    if (!silent) showNotice(...UP_TO_DATE);
    return;
  }
  if (info.mode === 'android') {
    if (!(await confirmLauncherUpdate(info.version, info.notes))) return;
    await installUnderNotice(() => performApkSelfUpdate(info.downloadUrl), ignore);
    return;
  }
  if (info.mode === 'installer') {
    if (!(await confirmLauncherUpdate(info.version, info.notes))) return;
    await installUnderNotice(performUpdate, () => showNotice(...UP_TO_DATE));
    return;
  }
  // A requested check while the banner is up says what it found, which the banner
  // then shows too; otherwise the banner appearing is the answer.
  const bannerUp = document.getElementById('vmq-update-banner') !== null;
  showUpdateBanner(info, { replace: !silent });
  if (!silent && bannerUp) showNotice('Update available', `Launcher v${info.version} is available.`);
}
