// Where games are installed. The default folder and the path separator are this
// system's, as the back end reports them; the user may set another default root.

import { installDefaults } from './bridge.js';

let defaults = null;
let loading = null;

// Asks the back end once; a failure is answered to the caller and asked again next time.
export function loadInstallDefaults() {
  loading ??= installDefaults().then(
    (answer) => {
      defaults = { installDir: String(answer.installDir), pathSeparator: String(answer.pathSeparator) };
      return defaults;
    },
    (err) => {
      loading = null;
      throw err;
    },
  );
  return loading;
}

// Until the back end has answered: "/", and no default folder.
export function pathSeparator() {
  return defaults?.pathSeparator ?? '/';
}

export function defaultInstallDir() {
  return localStorage.getItem('vmq_install_dir') || (defaults?.installDir ?? '');
}

export function setDefaultInstallDir(folder) {
  localStorage.setItem('vmq_install_dir', folder);
}

// An installed game stays in its recorded folder; a new one goes to
// {root}/{slug}/{platform}.
export function resolveInstallTarget(existingPath, root, slug, platform) {
  if (existingPath !== undefined && existingPath !== null) return existingPath;
  return [root, slug, platform].join(pathSeparator());
}
