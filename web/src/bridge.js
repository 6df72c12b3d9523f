// The pages' only road to the back end: commands by name, granted shell
// operations, event subscriptions and "sprite" scheme addresses.

import { invoke, listen } from './shell-interface.js';

export { invoke, listen, schemeAddress, unlisten } from './shell-interface.js';

// Shell operations granted to the window.

export function openExternal(url, withApp) {
  return invoke('plugin:opener|open_url', { url, with: withApp });
}

export function revealPaths(paths) {
  return invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] });
}

export function revealInFolder(path) {
  return revealPaths(path);
}

export function openFolderDialog(options) {
  return invoke('plugin:dialog|open', { options: Object.freeze(options) });
}

export function appVersion() {
  return invoke('plugin:app|version');
}

// The two tests the pages apply to an error text.

export function errorText(err) {
  return String(err);
}

export function isSessionExpired(err) {
  const text = errorText(err);
  return text.includes('401') || text.includes('403') || text.toLowerCase().includes('unauthorized');
}

// The one text the back end answers for an install that a cancel ended. Other
// failures may name folders, addresses or games that hold "cancel"; they are
// failures all the same.
export const CANCELLED_TEXT = 'cancelled';

export function isCancellation(err) {
  return errorText(err) === CANCELLED_TEXT;
}

// Event wrappers: handlers get the payload only.

export const onInstallProgress = (handler) => listen('install-progress', (e) => handler(e.payload));
export const onInstallTransfer = (handler) => listen('install-transfer', (e) => handler(e.payload));
export const onGameExited = (handler) => listen('game-exited', (e) => handler(e.payload));
export const onPairDeepLink = (handler) => listen('pair-deep-link', () => handler());

// Command wrappers: each fixes a command's name and argument keys.

export const restoreSession = () => invoke('restore_session');
export const pairBegin = () => invoke('pair_begin');
export const pairCheck = (code) => invoke('pair_check', { code });
export const osPlatform = () => invoke('os_platform');
export const loadLibrarySession = (platform) => invoke('load_library_session', { platform });
export const logoutSession = () => invoke('logout');
export const checkUpdate = () => invoke('check_update');
export const performUpdate = () => invoke('perform_update');
export const clearApkCache = () => invoke('clear_apk_cache');
export const performApkSelfUpdate = (url) => invoke('perform_apk_self_update', { url });
export const getCalendar = () => invoke('get_calendar');
export const getReviews = (slug) => invoke('get_reviews', { slug });
export const submitReview = (review) =>
  invoke('submit_review', {
    slug: review.slug,
    version: review.version,
    rating: Number(review.rating),
    text: review.reviewText,
    perspective: review.perspective,
  });
export const installGame = (slug, platform, installDir) => invoke('install_game', { slug, platform, installDir });
export const cancelInstall = (slug, platform) => invoke('cancel_install', { slug, platform });
export const discardPartial = (installDir) => invoke('discard_partial', { installDir });
export const locateExistingFolder = (slug, platform, folder) => invoke('locate_existing', { slug, platform, folder });
export const uninstallGame = (slug, platform) => invoke('uninstall_game', { slug, platform });
export const installedRecords = () => invoke('installed_records');
export const scanInstalls = (root) => invoke('scan_installs', { root });
export const verifyGame = (slug, platform) => invoke('verify_game', { slug, platform });
export const launchGame = (slug, platform) => invoke('launch_game', { slug, platform });
export const stopGame = (slug, platform) => invoke('stop_game', { slug, platform });
export const getLaunchTargets = (slug, platform) => invoke('launch_targets', { slug, platform });
export const chooseLaunchExe = (slug, platform, exe) => invoke('set_launch_exe', { slug, platform, exe });
export const retagVersion = (slug, platform, version) => invoke('retag_version', { slug, platform, version });
// This system's default install folder and path separator ({installDir, pathSeparator}).
export const installDefaults = () => invoke('install_defaults');
// The installs waiting in the queue ({slug, platform, installDir}), kept by the back
// end for pages loaded after these are gone.
export const setWaitingInstalls = (items) => invoke('set_waiting_installs', { items });
// Game keys of the games launched from the launcher that are still running.
export const runningGames = () => invoke('running_games');
export const savesRecoveryPending = () => invoke('saves_recovery_pending');
// Save backups of one game on one platform.
export const fetchSavesInfo = (slug, platform) => invoke('saves_info', { slug, platform });
export const savesAction = (slug, platform, action, extra = {}) =>
  invoke('saves_action', { slug, platform, action, ...extra });
export const installApk = (slug) => invoke('install_apk', { slug });
export const installedApks = (items) => invoke('installed_apks', { items });
export const launchApk = (pkg) => invoke('launch_apk', { package: pkg });

// The sprite view's manifests: the one published for the game, or one made locally.
export const spritePublishedGet = (slug, platform) => invoke('sprite_published_get', { slug, platform });
export const spriteManifestGet = (slug) => invoke('sprite_manifest_get', { slug });
