// The pages' only road to the back end: commands by name, granted shell
// operations, event subscriptions and "sprite" scheme addresses.

import { registerCallback, send, unregisterCallback } from './transport.js';

export function invoke(command, args = {}, options) {
  return send(command, args, options);
}

// Listener id -> the page callback that receives its deliveries.
const listenerCallbacks = new Map();

export async function listen(event, handler) {
  const callbackId = registerCallback(handler);
  let listenerId;
  try {
    listenerId = await invoke('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (err) {
    unregisterCallback(callbackId);
    throw err;
  }
  listenerCallbacks.set(listenerId, callbackId);
  return () => unlisten(event, listenerId);
}

export async function unlisten(event, eventId) {
  const callbackId = listenerCallbacks.get(eventId);
  if (callbackId !== undefined) {
    listenerCallbacks.delete(eventId);
    unregisterCallback(callbackId);
  }
  await invoke('plugin:event|unlisten', { event, eventId });
}

// Whole path as one URI component, so its slashes travel as %2F.
export function schemeAddress(path, scheme = 'asset') {
  return `${scheme}://localhost/${encodeURIComponent(path)}`;
}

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

export function isCancellation(err) {
  return errorText(err).toLowerCase().includes('cancel');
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
export const installApk = (slug) => invoke('install_apk', { slug });
export const installedApks = (items) => invoke('installed_apks', { items });
export const launchApk = (pkg) => invoke('launch_apk', { package: pkg });
