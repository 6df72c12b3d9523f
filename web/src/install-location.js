// Where games are installed. The default folder and the path separator are this
// system's, as the back end reports them; the user may set another default root.

import { installDefaults } from './bridge.js';
import { isFolderSlug } from './game-slug.js';

let defaults = null;
let loading = null;
let running = [];
let waiting = [];

// Asks the back end once; a failure is answered to the caller and asked again next time.
export function loadInstallDefaults() {
  loading ??= installDefaults().then(
    (answer) => {
      defaults = { installDir: String(answer.installDir), pathSeparator: String(answer.pathSeparator) };
      running = Array.isArray(answer.runningInstalls) ? answer.runningInstalls : [];
      waiting = Array.isArray(answer.waitingInstalls) ? answer.waitingInstalls : [];
      return defaults;
    },
    (err) => {
      loading = null;
      throw err;
    },
  );
  return loading;
}

// The installs ({slug, platform, installDir}) that the back end runs for pages that
// are gone (the web process died, or a logout reloaded them), handed out once: this
// page takes them over.
export function takeRunningInstalls() {
  const list = running;
  running = [];
  return list;
}

// The installs that waited in the queue of pages that are gone, and the repairs a
// Verify found due, oldest first; handed out once: this page queues them again.
export function takeWaitingInstalls() {
  const list = waiting;
  waiting = [];
  return list;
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
// {root}/{slug}/{platform}. Null, never a folder, for a slug the back end refuses
// or without a root (the folder would be at the top of the file system).
export function resolveInstallTarget(existingPath, root, slug, platform) {
  if (existingPath !== undefined && existingPath !== null) return existingPath;
  if (!isFolderSlug(slug) || root === '') return null;
  const separator = pathSeparator();
  let base = root;
  while (base.endsWith(separator)) base = base.slice(0, -separator.length);
  return [base, slug, platform].join(separator);
}
