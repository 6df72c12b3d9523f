// The "Settings" view: the default install folder, the scan for games already on
// disk, the account with log-out, the launcher's update check, the rate prompt and
// spoiler switches, the cache reset and the launcher's version.

import { appVersion, errorText, openFolderDialog } from './bridge.js';
import { escapeHtml, priceLabel } from './format.js';
import { defaultInstallDir, loadInstallDefaults, setDefaultInstallDir } from './install-location.js';
import { autoUpdateEnabled, checkLauncherUpdate, setAutoUpdate } from './launcher-update.js';
import { confirmDialog, showNotice } from './overlays.js';
import { hideSpoilers, ratePromptEnabled, setHideSpoilers, setRatePrompt } from './preferences.js';
import { logOutAndReload } from './session.js';
import { setActiveNav } from './shell.js';
import { store } from './store.js';
import { tabViewHtml } from './tab-view.js';
import { isCurrentView, viewGeneration } from './view-life.js';

const ignore = () => {};

// Leftover keys that only "Clear cache" removes: no view reads them.
function clearLauncherCache() {
  const doomed = [];
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    if (key === 'vmq_installed_slugs' || key.startsWith('vmq_filter')) doomed.push(key);
  }
  for (const key of doomed) localStorage.removeItem(key);
}

const foundGamesText = (n) => `Found ${n} installed game${n === 1 ? '' : 's'}.`;

const section = (heading, rows) => `<div class="settings-section"><h3>${escapeHtml(heading)}</h3>${rows}</div>`;
const row = (content, control = '') => `<div class="settings-row">${content}${control}</div>`;
const smallButton = (id, label, extra = '') =>
  `<button type="button" id="${id}" class="btn-ghost btn-sm${extra}">${label}</button>`;
const toggle = (id, checked, label) =>
  `<label class="settings-check"><input type="checkbox" id="${id}"${checked ? ' checked' : ''}> ${escapeHtml(label)}</label>`;

function settingsHtml(me) {
  const offline = store.isOffline();
  const checkButton = offline
    ? '<button type="button" id="check-update-btn" class="btn-ghost btn-sm" disabled>Reconnect to check</button>'
    : smallButton('check-update-btn', 'Check now');
  return tabViewHtml(
    'Settings',
    'Launcher preferences, library tools, and your account.',
    section(
      'Default install location',
      row(
        `<span class="install-path" id="install-dir">${escapeHtml(defaultInstallDir())}</span>`,
        smallButton('change-dir-btn', 'Change'),
      ),
    ) +
      section(
        'Library',
        row('<span class="muted">Scan your install folder for games already on disk.</span>', smallButton('scan-btn', 'Scan for installed games')),
      ) +
      section(
        'Account',
        row(
          `<span>${escapeHtml(me.name ?? '')}</span>`,
          `<span class="tier-chip">${escapeHtml(priceLabel(me.tier))} tier</span>`,
        ) + row('<span class="muted">Sign out of this device.</span>', smallButton('settings-logout-btn', 'Log out', ' btn-danger')),
      ) +
      section('Auto-update', row(toggle('autoupdate-toggle', autoUpdateEnabled(), 'Check for updates on launch'), checkButton)) +
      section('Reviews', row(toggle('rate-on-close-toggle', ratePromptEnabled(), 'Ask me to rate games when I close them'))) +
      section(
        'Spoilers',
        row(toggle('spoilers-toggle', hideSpoilers(), 'Hide all images (blur covers, banners and screenshots)')),
      ) +
      section(
        'Clear cache',
        row(
          '<span class="muted">Removes leftover launcher data. Does not delete game files.</span>',
          smallButton('clear-cache-btn', 'Clear cache'),
        ),
      ) +
      section('About', row('<span class="muted">Velmora Launcher</span>', '<span id="app-version">v…</span>')),
  );
}

// The folder chooser started at the default folder; null when cancelled or blank.
async function chooseFolder(title) {
  const start = defaultInstallDir();
  const chosen = await openFolderDialog({ directory: true, title, defaultPath: start || undefined });
  const folder = typeof chosen === 'string' ? chosen.trim() : '';
  return folder === '' ? null : folder;
}

export function renderSettings(container, me) {
  container.scrollTop = 0;
  container.innerHTML = settingsHtml(me);
  const find = (id) => container.querySelector(`#${id}`);
  const generation = viewGeneration();

  find('change-dir-btn').addEventListener('click', async () => {
    let folder;
    try {
      folder = await chooseFolder('Choose default install location');
    } catch {
      return;
    }
    if (folder === null) return;
    setDefaultInstallDir(folder);
    if (isCurrentView(generation)) renderSettings(container, me);
  });

  find('scan-btn').addEventListener('click', async () => {
    let folder;
    try {
      folder = await chooseFolder('Choose a folder to scan for installed games');
    } catch (err) {
      showNotice('Scan failed', errorText(err));
      return;
    }
    if (folder === null) return;
    const count = await store.rescanInto(folder);
    if (isCurrentView(generation)) {
      renderSettings(container, me);
      setActiveNav('settings');
    }
    showNotice('Scan complete', foundGamesText(count));
  });

  find('settings-logout-btn').addEventListener('click', () => {
    logOutAndReload().catch(ignore);
  });

  find('autoupdate-toggle').addEventListener('change', (event) => setAutoUpdate(event.target.checked));
  find('check-update-btn').addEventListener('click', () => checkLauncherUpdate({ silent: false }));
  find('rate-on-close-toggle').addEventListener('change', (event) => setRatePrompt(event.target.checked));
  find('spoilers-toggle').addEventListener('change', (event) => {
    setHideSpoilers(event.target.checked);
    document.body.classList.toggle('spoilers-hidden', event.target.checked);
  });

  find('clear-cache-btn').addEventListener('click', async () => {
    const ok = await confirmDialog(
      'Clear cache?',
      'Removes leftover launcher data: an old installed-game list and saved filter choices. Your downloaded game files, favourites and settings stay.',
      { confirmLabel: 'Clear' },
    );
    if (!ok) return;
    clearLauncherCache();
    showNotice('Cache cleared', 'Leftover launcher data has been removed.');
  });

  appVersion().then((version) => {
    const span = find('app-version');
    if (span) span.textContent = `v${version}`;
  }, ignore);

  // The back end names this system's default folder; it may not have answered yet.
  if (defaultInstallDir() === '') {
    loadInstallDefaults().then(() => {
      const path = find('install-dir');
      if (path && isCurrentView(generation)) path.textContent = defaultInstallDir();
    }, ignore);
  }
}
