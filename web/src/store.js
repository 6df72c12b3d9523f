// The pages' one model of the games on this device: the catalogue of the current
// platform, the install records, what is installing, paused, queued or playing, and
// the install flow around the one-at-a-time queue. Views read it through `get` and
// redraw on its change notifications; progress has listeners of its own.

import * as bridge from './bridge.js';
import { isFolderSlug, unfolderableSlugText } from './game-slug.js';
import {
  defaultInstallDir,
  loadInstallDefaults,
  resolveInstallTarget,
  takeRunningInstalls,
  takeWaitingInstalls,
} from './install-location.js';
import { loadLibraryPrefs, recordLastPlayed, toggleFavouritePref } from './preferences.js';
import { progressLabel, transferFigure } from './progress.js';
import { Queue } from './queue.js';
import { canonicalVersion, deriveStatus, isAtLeast } from './versions.js';

const OFFLINE_INSTALL_TEXT = 'Reconnect to download or update games.';
const NO_ROOT_TEXT = 'No install folder is known yet. Choose where to install.';
const MAX_SAMPLES = 40;
const ignore = () => {};

// A game key joins slug and platform with a vertical bar; the platform has none.
function splitKey(key) {
  const bar = key.lastIndexOf('|');
  return [key.slice(0, bar), key.slice(bar + 1)];
}

function entryOf(record) {
  const entry = { installPath: record.installPath, version: record.version };
  if (record.launchExe !== undefined && record.launchExe !== null) entry.launchExe = record.launchExe;
  // An update of the folder that started and did not finish: the version it set out
  // to reach ('' when the back end could not read it).
  if (typeof record.unfinishedUpdate === 'string') entry.unfinishedUpdate = record.unfinishedUpdate;
  return entry;
}

export class Store {
  constructor() {
    this.platform = 'pc';
    this.userId = 0;
    this.offline = false;
    this.catalog = new Map();
    this.records = new Map();
    this.installing = new Set();
    this.paused = new Set();
    this.playing = new Set();
    this.progress = new Map();
    // Keys whose folder a locate is hashing: their progress counts files, not bytes.
    this.locating = new Set();
    this.errors = new Map();
    this.failedJobs = new Set();
    this.jobs = new Map();
    this.samples = new Map();
    this.discardAfter = new Map();
    this.subs = new Set();
    this.progressSubs = new Set();
    this.failureSubs = new Set();
    this.installSubs = new Set();
    this.queue = new Queue(
      (key) => this.runInstall(key),
      () => this.noteWaiting(),
    );
    this.installTargets = new Map();
    this.listenersBound = false;
    // The waiting list the back end holds, as last sent; null when not known.
    this.sentWaiting = '[]';
  }

  // Notification.

  subscribe(callback) {
    this.subs.add(callback);
    return () => this.subs.delete(callback);
  }

  emit() {
    for (const callback of [...this.subs]) callback();
  }

  // Called with { slug, platform, update, error } when an install or update fails
  // (not when it was paused or cancelled), so that the failure is told where the
  // member is, not only on Downloads.
  onInstallFailure(callback) {
    this.failureSubs.add(callback);
    return () => this.failureSubs.delete(callback);
  }

  // Called with { kind, slug, platform, update } as an install or update starts
  // ("started"), is paused ("paused"), completes ("installed") or fails ("failed").
  onInstallEvent(callback) {
    this.installSubs.add(callback);
    return () => this.installSubs.delete(callback);
  }

  tellInstall(kind, key, update) {
    const [slug, platform] = splitKey(key);
    for (const callback of [...this.installSubs]) callback({ kind, slug, platform, update });
  }

  onProgress(callback) {
    this.progressSubs.add(callback);
    return () => this.progressSubs.delete(callback);
  }

  emitProgress(slug) {
    for (const callback of [...this.progressSubs]) callback(slug);
  }

  // Session and catalogue.

  setSession(userId, offline) {
    this.userId = userId;
    this.offline = offline;
    this.emit();
  }

  isOffline() {
    return this.offline;
  }

  setPlatform(platform) {
    this.platform = platform;
    this.emit();
  }

  getPlatform() {
    return this.platform;
  }

  setCatalog(games) {
    this.catalog = new Map(games.map((game) => [game.slug, game]));
    this.emit();
  }

  catalogGame(slug) {
    return this.catalog.get(slug);
  }

  recordsFrom(list) {
    return new Map(list.map((record) => [this.key(record.slug, record.platform ?? 'pc'), entryOf(record)]));
  }

  async hydrate(games) {
    this.setCatalog(games);
    if (this.platform === 'android') {
      const items = games.map((game) => ({
        slug: game.slug,
        package: game.androidPackage ?? '',
        version: game.version,
        currentVersionName: game.androidVersionName || game.version,
      }));
      try {
        this.records = this.recordsFrom(await bridge.installedApks(items));
      } catch {
        // The records stay as they were.
      }
    } else {
      try {
        // The folder the member set needs no answer from the back end: a failed
        // install_defaults only leaves the back end's own default unknown.
        await loadInstallDefaults().catch((err) => {
          if (defaultInstallDir() === '') throw err;
        });
        this.records = this.recordsFrom(await bridge.scanInstalls(defaultInstallDir()));
      } catch {
        try {
          this.records = this.recordsFrom(await bridge.installedRecords());
        } catch {
          // The records stay as they were.
        }
      }
    }
    this.healLegacyVersions();
    if (!this.listenersBound) {
      this.listenersBound = true;
      bridge.onInstallTransfer((payload) => this.onTransfer(payload));
      bridge.onInstallProgress((payload) => this.onInstallProgress(payload));
      bridge.onGameExited((payload) => this.onGameExited(payload));
    }
    // After the listeners: the back end sends a taken-over install's progress at once,
    // and a game's exit from now on clears what running_games answers.
    if (this.platform !== 'android') {
      this.takeOverInstalls(takeRunningInstalls());
      const waiting = takeWaitingInstalls();
      if (waiting.length > 0) this.sentWaiting = null;
      this.takeOverInstalls(waiting);
      this.noteWaiting();
      await this.learnRunningGames();
    }
    this.emit();
  }

  // Games launched from the launcher that still run, also those that pages now gone
  // launched: they show as playing, with Stop.
  async learnRunningGames() {
    let keys;
    try {
      keys = await bridge.runningGames();
    } catch {
      return;
    }
    if (!Array.isArray(keys)) return;
    for (const key of keys) if (typeof key === 'string' && key.includes('|')) this.playing.add(key);
  }

  // The back end keeps the waiting list for pages loaded after these are gone; it is
  // sent when it differs from what the back end was last told.
  noteWaiting() {
    const items = [];
    for (const key of this.queue.queued) {
      const [slug, platform] = splitKey(key);
      const job = this.jobs.get(key);
      if (platform !== 'android' && job) items.push({ slug, platform, installDir: job.target });
    }
    const text = JSON.stringify(items);
    if (text === this.sentWaiting) return;
    this.sentWaiting = text;
    bridge.setWaitingInstalls(items).catch(ignore);
  }

  // Installs that the back end still runs for pages that are gone become this page's
  // own running jobs, each into its folder: "install_game" for the same folder takes
  // the running install over and answers its end, so progress, Pause, Cancel and the
  // end show as for an install started here. Installs that waited are queued again
  // the same way, behind them.
  takeOverInstalls(list) {
    for (const { slug, platform, installDir } of list) {
      if (![slug, platform, installDir].every((text) => typeof text === 'string') || platform === 'android') continue;
      const key = this.key(slug, platform);
      if (this.jobs.has(key) || this.installing.has(key) || this.discardAfter.has(key)) continue;
      const version = platform === this.platform ? (this.catalog.get(slug)?.version ?? '') : '';
      this.jobs.set(key, { target: installDir, version });
      this.queue.add(key);
    }
  }

  // Install entries written under another name of a catalogue version take that name.
  healLegacyVersions() {
    if (this.platform === 'android') return;
    for (const [key, entry] of this.records) {
      const [slug, platform] = splitKey(key);
      const game = this.catalog.get(slug);
      if (!game) continue;
      const version = canonicalVersion(entry.version, game.versionsNewestFirst ?? [], game.versionAliases ?? {});
      if (version === entry.version) continue;
      entry.version = version;
      bridge.retagVersion(slug, platform, version).catch(ignore);
    }
  }

  async rescanInto(folder) {
    let list;
    try {
      list = await bridge.scanInstalls(folder);
    } catch {
      return 0;
    }
    this.records = this.recordsFrom(list);
    this.emit();
    return list.length;
  }

  // Back-end events, bound once; payloads of keys that are not installing are dropped.

  onTransfer(payload) {
    const key = this.key(payload.slug, payload.platform);
    if (!this.installing.has(key)) return;
    const samples = this.samples.get(key) ?? [];
    samples.push({ ...payload, sampledAt: performance.now() });
    if (samples.length > MAX_SAMPLES) samples.splice(0, samples.length - MAX_SAMPLES);
    this.samples.set(key, samples);
    if (payload.platform === this.platform) this.emitProgress(payload.slug);
  }

  onInstallProgress(payload) {
    const key = this.key(payload.slug, payload.platform);
    if (!this.installing.has(key)) return;
    // An update counts the files already in place as done: its figure starts from the
    // first total it is told, so that it tells the work left of this update.
    const previous = this.progress.get(key);
    const counted = previous !== undefined && previous.total > 0;
    const update = this.records.has(key) && !this.locating.has(key);
    const base = counted ? previous.base : update ? payload.done : 0;
    this.progress.set(key, { done: payload.done, total: payload.total, base });
    if (payload.platform === this.platform) this.emitProgress(payload.slug);
  }

  onGameExited(payload) {
    this.playing.delete(this.key(payload.slug, payload.platform));
    this.emit();
  }

  // Queries.

  key(slug, platform = this.platform) {
    return `${slug}|${platform}`;
  }

  get(slug) {
    const key = this.key(slug);
    const game = this.catalog.get(slug);
    const entry = this.records.get(key);
    const installing = this.installing.has(key);
    const playing = this.playing.has(key);
    let status = deriveStatus({
      catalogVersion: game?.version ?? '',
      versionsNewestFirst: game?.versionsNewestFirst ?? [],
      versionAliases: game?.versionAliases ?? {},
      record: entry && { version: entry.version },
      installing,
      paused: this.paused.has(key),
      playing,
    });
    if (!installing && !playing && this.queue.isQueued(key)) status = 'queued';
    const state = {
      status,
      downloadFailed: this.failedJobs.has(key),
      progressLabel: progressLabel(this.samples.get(key) ?? []),
    };
    if (this.progress.has(key)) {
      const { done, total, base = 0 } = this.progress.get(key);
      state.progress = this.locating.has(key)
        ? { done, total, unit: 'files' }
        : transferFigure({ done: done - base, total: total - base }, this.samples.get(key) ?? []);
    }
    if (entry) {
      state.installedVersion = entry.version;
      state.installPath = entry.installPath;
      if (entry.launchExe !== undefined) state.launchExe = entry.launchExe;
      if (entry.unfinishedUpdate !== undefined) state.unfinishedUpdate = entry.unfinishedUpdate;
    }
    if (this.errors.has(key)) state.error = this.errors.get(key);
    return state;
  }

  installedOn(slug, platform) {
    return this.records.has(this.key(slug, platform));
  }

  installedVersionOn(slug, platform) {
    return this.records.get(this.key(slug, platform))?.version;
  }

  installTargetFor(slug) {
    return this.installTargets.get(this.key(slug)) ?? defaultInstallDir();
  }

  // The folder the back end is given for the game: its job's, else its recorded one,
  // else a new install's under its root; null when its slug names no folder.
  installFolderFor(slug) {
    const key = this.key(slug);
    const job = this.jobs.get(key);
    if (job) return job.target;
    return resolveInstallTarget(this.records.get(key)?.installPath, this.installTargetFor(slug), slug, this.platform);
  }

  setInstallTarget(slug, folder) {
    this.installTargets.set(this.key(slug), folder);
    this.emit();
  }

  // Slugs of the current platform with an install running, paused, waiting or failed.
  activeSlugs() {
    const keys = new Set([...this.installing, ...this.paused, ...this.queue.queued, ...this.failedJobs]);
    const suffix = `|${this.platform}`;
    const slugs = new Set();
    for (const key of keys) if (key.endsWith(suffix)) slugs.add(key.slice(0, -suffix.length));
    return [...slugs];
  }

  updatable() {
    if (this.offline) return [];
    return [...this.catalog.values()]
      .filter((game) => game.unlocked && this.get(game.slug).status === 'update-available')
      .map((game) => game.slug);
  }

  // Favourites and play times of the member.

  isFavourite(slug) {
    return loadLibraryPrefs(this.userId).favourites.includes(slug);
  }

  toggleFavourite(slug) {
    toggleFavouritePref(this.userId, slug);
    this.emit();
  }

  lastPlayedAt(slug) {
    const { lastPlayed } = loadLibraryPrefs(this.userId);
    return Object.hasOwn(lastPlayed, slug) ? lastPlayed[slug] : 0;
  }

  // Actions on installed games; failures reject with the back end's text.

  async launch(slug) {
    const platform = this.platform;
    const key = this.key(slug, platform);
    if (platform === 'android') {
      const pkg = this.catalog.get(slug)?.androidPackage || this.records.get(key)?.installPath;
      if (!pkg) throw "This game isn't installed.";
      await bridge.launchApk(pkg);
      recordLastPlayed(this.userId, slug, Date.now());
      this.emit();
      return;
    }
    await bridge.launchGame(slug, platform);
    recordLastPlayed(this.userId, slug, Date.now());
    this.playing.add(key);
    this.emit();
  }

  stop(slug) {
    bridge.stopGame(slug, this.platform).catch(ignore);
  }

  async uninstall(slug) {
    const platform = this.platform;
    try {
      await bridge.uninstallGame(slug, platform);
    } catch (err) {
      // A refusal may still have dropped the record (a folder the back end will not
      // remove); the list the back end holds now is the one shown.
      await bridge.installedRecords().then(
        (list) => {
          this.records = this.recordsFrom(list);
          this.emit();
        },
        ignore,
      );
      throw err;
    }
    this.records.delete(this.key(slug, platform));
    this.emit();
  }

  async setLaunchExe(slug, exe) {
    const platform = this.platform;
    await bridge.chooseLaunchExe(slug, platform, exe);
    const key = this.key(slug, platform);
    const entry = this.records.get(key);
    if (!entry) return;
    const { launchExe, ...rest } = entry;
    this.records.set(key, exe === null || exe === undefined ? rest : { ...rest, launchExe: exe });
    this.emit();
  }

  async verify(slug) {
    const report = await bridge.verifyGame(slug, this.platform);
    if (report.missing > 0 || report.mismatched > 0) {
      // The back end noted the repair as waiting; it learns when it no longer waits.
      this.sentWaiting = null;
      this.enqueue(slug);
    }
    else await this.relearnUnfinishedUpdate(this.key(slug));
    return report;
  }

  // Whether the game's folder holds an update that did not finish, as the back end
  // says now: an update that failed or paused half way may have left one since the
  // installs were read, and a verify that found the folder whole may have cleared it.
  async relearnUnfinishedUpdate(key) {
    let list;
    try {
      list = await bridge.installedRecords();
    } catch {
      return;
    }
    const entry = this.records.get(key);
    if (!entry) return;
    const [slug, platform] = splitKey(key);
    const fresh = list.find((record) => record.slug === slug && (record.platform ?? 'pc') === platform);
    if (typeof fresh?.unfinishedUpdate === 'string') entry.unfinishedUpdate = fresh.unfinishedUpdate;
    else delete entry.unfinishedUpdate;
    this.emit();
  }

  async locateExisting(slug, folder) {
    const platform = this.platform;
    const key = this.key(slug, platform);
    this.installing.add(key);
    this.locating.add(key);
    this.emit();
    try {
      const result = await bridge.locateExistingFolder(slug, platform, folder);
      this.records.set(key, { installPath: folder, version: result.version });
      return result;
    } finally {
      this.installing.delete(key);
      this.locating.delete(key);
      this.progress.delete(key);
      // A cancel clicked meanwhile cannot stop a locate; its folder is the user's own
      // game, never a partial download, so nothing of it is discarded.
      this.discardAfter.delete(key);
      this.emit();
    }
  }

  // The install flow.

  enqueue(slug) {
    const platform = this.platform;
    const key = this.key(slug, platform);
    if (this.offline) {
      this.errors.set(key, OFFLINE_INSTALL_TEXT);
      this.emit();
      return;
    }
    const wasPaused = this.paused.has(key);
    if (this.discardAfter.has(key)) return;
    if (!this.jobs.has(key)) {
      const existing = this.records.get(key)?.installPath;
      const target = resolveInstallTarget(existing, this.installTargetFor(slug), slug, platform);
      // A slug the back end refuses names no folder; nor does a missing root (the back
      // end has not named its default folder and none was chosen).
      if (!isFolderSlug(slug) || target === null) {
        this.errors.set(key, isFolderSlug(slug) ? NO_ROOT_TEXT : unfolderableSlugText(slug));
        this.emit();
        return;
      }
      this.jobs.set(key, { target, version: this.catalog.get(slug)?.version ?? '' });
    }
    this.errors.delete(key);
    this.failedJobs.delete(key);
    this.paused.delete(key);
    this.queue.add(key, wasPaused);
    this.emit();
  }

  pause(slug) {
    const platform = this.platform;
    const key = this.key(slug, platform);
    if (!this.paused.has(key)) this.tellInstall('paused', key, this.records.has(key));
    this.paused.add(key);
    this.queue.remove(key);
    bridge.cancelInstall(slug, platform).catch(ignore);
    this.emit();
  }

  cancel(slug) {
    const platform = this.platform;
    const key = this.key(slug, platform);
    this.paused.delete(key);
    this.queue.remove(key);
    bridge.cancelInstall(slug, platform).catch(ignore);
    const folder = this.installFolderFor(slug);
    if (platform !== 'android' && folder !== null) {
      const running = this.installing.has(key);
      if (running) this.discardAfter.set(key, folder);
      // Asked at once also while the install runs: the back end discards once it has
      // ended, even if this page is gone by then. A locate's folder is the member's own.
      if (this.mayDiscard(key) && !this.locating.has(key)) bridge.discardPartial(folder).catch(ignore);
    }
    this.jobs.delete(key);
    this.failedJobs.delete(key);
    this.errors.delete(key);
    this.emit();
  }

  // Partial files are discarded only for a game that has no install: a cancelled
  // update must never remove the installed folder, whatever state its marker is in.
  mayDiscard(key) {
    return !this.records.has(key);
  }

  dismissDownload(slug) {
    const key = this.key(slug);
    this.failedJobs.delete(key);
    this.errors.delete(key);
    this.jobs.delete(key);
    this.emit();
  }

  // The back end's "cancelled" is the end of a pause or a cancel, not a failure.
  // `update`: the game was installed before this run.
  recordFailure(key, err, update) {
    const text = bridge.errorText(err);
    if (bridge.isCancellation(text)) return;
    this.errors.set(key, text);
    this.failedJobs.add(key);
    const [slug, platform] = splitKey(key);
    for (const callback of [...this.failureSubs]) callback({ slug, platform, update, error: text });
    this.tellInstall('failed', key, update);
  }

  settle(key) {
    this.installing.delete(key);
    this.progress.delete(key);
    this.samples.delete(key);
    this.emit();
  }

  async runInstall(key) {
    const [slug, platform] = splitKey(key);
    if (platform === 'android') {
      await this.installApkFlow(slug, key);
      return;
    }
    this.samples.delete(key);
    this.installing.add(key);
    this.emit();
    const job = this.jobs.get(key);
    const update = this.records.has(key);
    this.tellInstall('started', key, update);
    try {
      const version = await bridge.installGame(slug, platform, job.target);
      this.records.set(key, { installPath: job.target, version: version || job.version });
      this.jobs.delete(key);
      // A pause that came too late to stop it: the game is installed, not paused.
      this.paused.delete(key);
      this.tellInstall('installed', key, update);
    } catch (err) {
      this.recordFailure(key, err, update);
      if (update) await this.relearnUnfinishedUpdate(key);
    }
    if (this.discardAfter.has(key)) {
      const folder = this.discardAfter.get(key);
      if (this.mayDiscard(key)) {
        try {
          await bridge.discardPartial(folder);
        } catch (err) {
          this.errors.set(key, bridge.errorText(err));
        }
      }
      this.discardAfter.delete(key);
    }
    this.settle(key);
  }

  async installApkFlow(slug, key) {
    if (this.installing.has(key)) return;
    this.samples.delete(key);
    this.installing.add(key);
    this.emit();
    const update = this.records.has(key);
    try {
      await bridge.installApk(slug);
      this.jobs.delete(key);
    } catch (err) {
      this.recordFailure(key, err, update);
    }
    this.settle(key);
  }
}

export const store = new Store();

// Display gating of a game; it grants nothing. `state` is the store's answer for it.
export function gateInfo(game, state = store.get(game.slug)) {
  const names = game.versionsNewestFirst ?? [];
  const installed = state.installedVersion ?? '';
  const onDisk = installed !== '';
  const pending = game.pending ?? null;
  const pendingReached = pending !== null && isAtLeast(installed, pending.version, names);
  const gatedNewer = Boolean(game.olderRelease) && pending !== null && !pendingReached;
  return {
    onDisk,
    locked: !game.unlocked && !onDisk,
    gatedNewer,
    updateGated: state.status === 'update-available' && !game.unlocked,
    unlockTier: gatedNewer ? (pending.unlockTier ?? game.requiredTier) : game.requiredTier,
    latestVersion: pending !== null ? pending.version : game.version,
  };
}
