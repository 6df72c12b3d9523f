// The "Settings" view's controller: it draws the settings (settings-markup.js) and
// acts on them: the install folder, the scan, log-out, the update check, the
// switches, the cache reset and the launcher's version.

import { appVersion, errorText, openFolderDialog } from './bridge.js';
import { focusBack } from './focus-return.js';
import { defaultInstallDir, loadInstallDefaults, setDefaultInstallDir } from './install-location.js';
import { autoUpdateEnabled, checkLauncherUpdate, setAutoUpdate } from './launcher-update.js';
import { confirmDialog, showNotice } from './overlays.js';
import { hideSpoilers, ratePromptEnabled, setHideSpoilers, setRatePrompt } from './preferences.js';
import { logOutAndReload } from './session.js';
import { settingsHtml } from './settings-markup.js';
import { setActiveNav } from './shell.js';
import { store } from './store.js';
import { isCurrentView, viewGeneration } from './view-life.js';

const ignore = () => {};

// The launcher-tracked state that only "Clear cache" resets.
function clearLauncherCache() {
  const doomed = [];
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    if (key === 'vmq_installed_slugs' || key.startsWith('vmq_filter')) doomed.push(key);
  }
  for (const key of doomed) localStorage.removeItem(key);
}

const foundGamesText = (n) => `Found ${n} installed game${n === 1 ? '' : 's'}.`;

// What the view shows now.
const currentSettings = (me) => ({
  me,
  offline: store.isOffline(),
  installDir: defaultInstallDir(),
  autoUpdate: autoUpdateEnabled(),
  ratePrompt: ratePromptEnabled(),
  hideSpoilers: hideSpoilers(),
});

// The folder chooser started at the default folder; null when cancelled or blank.
async function chooseFolder(title) {
  const start = defaultInstallDir();
  const chosen = await openFolderDialog({ directory: true, title, defaultPath: start || undefined });
  const folder = typeof chosen === 'string' ? chosen.trim() : '';
  return folder === '' ? null : folder;
}

export function renderSettings(container, me) {
  container.scrollTop = 0;
  container.innerHTML = settingsHtml(currentSettings(me));
  const find = (id) => container.querySelector(`#${id}`);
  const generation = viewGeneration();

  // After the folder chooser, and the drawing again that may follow it, the focus is
  // back on the button that opened the chooser.
  const backTo = (id) => focusBack(() => find(id));

  find('change-dir-btn').addEventListener('click', async () => {
    let folder;
    try {
      folder = await chooseFolder('Choose default install location');
    } catch {
      backTo('change-dir-btn');
      return;
    }
    if (folder !== null) {
      setDefaultInstallDir(folder);
      if (isCurrentView(generation)) renderSettings(container, me);
    }
    backTo('change-dir-btn');
  });

  find('scan-btn').addEventListener('click', async () => {
    let folder;
    try {
      folder = await chooseFolder('Choose a folder to scan for installed games');
    } catch (err) {
      backTo('scan-btn');
      showNotice('Scan failed', errorText(err));
      return;
    }
    if (folder === null) {
      backTo('scan-btn');
      return;
    }
    const count = await store.rescanInto(folder);
    if (isCurrentView(generation)) {
      renderSettings(container, me);
      setActiveNav('settings');
    }
    // The notice hands the focus back to the button when it closes.
    backTo('scan-btn');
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
      'Resets launcher-tracked state (installed list, filters). Your downloaded game files are NOT deleted.',
      { confirmLabel: 'Clear' },
    );
    if (!ok) return;
    clearLauncherCache();
    showNotice('Cache cleared', 'Launcher-tracked state has been reset.');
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
