import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setDefaultInstallDir } from '../src/install-location.js';
import { gateInfo, Store } from '../src/store.js';
import { standIn } from './support/stand-in.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const HOME = '/home/u/Games';
const game = (slug, extra = {}) => ({
  slug,
  title: slug.toUpperCase(),
  version: '1.2.0',
  versionsNewestFirst: ['1.3.0', '1.2.0', '1.1.0'],
  versionAliases: {},
  distribution: 'archive',
  requiredTier: 4,
  unlocked: true,
  olderRelease: false,
  pending: null,
  ...extra,
});
const record = (slug, version, extra = {}) => ({
  slug,
  platform: 'pc',
  installPath: `${HOME}/${slug}/pc`,
  version,
  ...extra,
});

// Lets every answer and job step that is already due run.
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

async function hydrated(games, records = [], platform = 'pc') {
  const store = new Store();
  store.platform = platform;
  standIn.answer('scan_installs', records);
  await store.hydrate(games);
  // The event subscriptions are not waited for by hydrate.
  await tick();
  return store;
}

beforeEach(() => {
  standIn.reset();
  localStorage.clear();
  standIn
    .answer('install_defaults', { installDir: HOME, pathSeparator: '/' })
    .answer('retag_version', null)
    .answer('cancel_install', null)
    .answer('discard_partial', null)
    .answer('installed_records', []);
});

describe('hydrate', () => {
  it('adopts the installs under the default folder the back end names, and binds the events once', async () => {
    const store = new Store();
    const changes = vi.fn();
    store.subscribe(changes);
    standIn.answer('scan_installs', [
      record('a', '1.2.0', { launchExe: 'a.sh' }),
      record('a', '1.1.0', { platform: 'mac', installPath: '/m/a' }),
      { slug: 'b', installPath: '/b', version: '1.0' },
    ]);
    await store.hydrate([game('a'), game('b')]);
    expect(standIn.argsOf('scan_installs')).toEqual([{ root: HOME }]);
    expect([...store.records]).toEqual([
      ['a|pc', { installPath: `${HOME}/a/pc`, version: '1.2.0', launchExe: 'a.sh' }],
      ['a|mac', { installPath: '/m/a', version: '1.1.0' }],
      ['b|pc', { installPath: '/b', version: '1.0' }],
    ]);
    expect(changes).toHaveBeenCalled();
    await store.hydrate([game('a')]);
    for (const event of ['install-transfer', 'install-progress', 'game-exited']) {
      expect(standIn.listenerCount(event)).toBe(1);
    }
  });

  it('scans the root the user set, and the back end default when the stored one is empty', async () => {
    setDefaultInstallDir('/data/vn');
    await hydrated([]);
    setDefaultInstallDir('');
    await hydrated([]);
    expect(standIn.argsOf('scan_installs')).toEqual([{ root: '/data/vn' }, { root: HOME }]);
  });

  it.each([
    ['a stored root', '/data/vn', [{ root: '/data/vn' }], ['scan|pc']],
    ['no stored root: the records file', '', [], ['listed|pc']],
  ])('install_defaults fails, %s: scans it, else reads the records', async (_, stored, scans, keys) => {
    // Fresh modules: the back end's defaults, once answered, are kept for the page's life.
    vi.resetModules();
    const location = await import('../src/install-location.js');
    const { Store: FreshStore } = await import('../src/store.js');
    location.setDefaultInstallDir(stored);
    standIn.fail('install_defaults', 'no home folder');
    standIn.answer('scan_installs', [record('scan', '1')]).answer('installed_records', [record('listed', '1')]);
    const store = new FreshStore();
    await store.hydrate([]);
    expect(standIn.argsOf('scan_installs')).toEqual(scans);
    expect([...store.records.keys()]).toEqual(keys);
  });

  it.each([
    ['the scan answers', null, null, ['scan|pc']],
    ['the scan fails: the records file', 'scan failed', null, ['listed|pc']],
    ['both fail: the records stay', 'scan failed', 'records failed', ['earlier|pc']],
  ])('%s', async (_, scanFailure, recordsFailure, keys) => {
    const store = new Store();
    store.records.set('earlier|pc', { installPath: '/e', version: '1' });
    standIn.answer('scan_installs', [record('scan', '1')]).answer('installed_records', [record('listed', '1')]);
    if (scanFailure) standIn.fail('scan_installs', scanFailure);
    if (recordsFailure) standIn.fail('installed_records', recordsFailure);
    await store.hydrate([]);
    expect([...store.records.keys()]).toEqual(keys);
  });

  it('reads the Android package list on "android", which replaces every entry', async () => {
    const store = new Store();
    store.platform = 'android';
    store.records.set('a|pc', { installPath: '/a', version: '1' });
    standIn.answer('installed_apks', []);
    await store.hydrate([
      game('a', { androidPackage: 'com.x.a', androidVersionName: '1.2-apk' }),
      game('b', { version: '2.0' }),
    ]);
    expect(standIn.argsOf('installed_apks')).toEqual([
      {
        items: [
          { slug: 'a', package: 'com.x.a', version: '1.2.0', currentVersionName: '1.2-apk' },
          { slug: 'b', package: '', version: '2.0', currentVersionName: '2.0' },
        ],
      },
    ]);
    expect(store.records.size).toBe(0);
    expect(standIn.argsOf('scan_installs')).toEqual([]);
  });

  it('renames entries written under another name of a catalogue version, telling the back end', async () => {
    standIn.fail('retag_version', 'records file unwritable');
    const store = await hydrated(
      [game('a', { versionAliases: { 'Final Cut': '1.1.0' } }), game('b')],
      [record('a', 'Final Cut'), record('b', 'v1.2.0', { platform: 'mac' }), record('c', 'v1')],
    );
    await tick();
    expect(store.records.get('a|pc').version).toBe('1.1.0');
    expect(store.records.get('b|mac').version).toBe('1.2.0');
    expect(store.records.get('c|pc').version).toBe('v1');
    expect(standIn.argsOf('retag_version')).toEqual([
      { slug: 'a', platform: 'pc', version: '1.1.0' },
      { slug: 'b', platform: 'mac', version: '1.2.0' },
    ]);
  });

  it('rescans another folder: the count on success, 0 and nothing changed on failure', async () => {
    const store = await hydrated([], [record('a', '1')]);
    standIn.answer('scan_installs', [record('a', '1'), record('b', '1')]);
    await expect(store.rescanInto('/other')).resolves.toBe(2);
    standIn.fail('scan_installs', 'denied');
    await expect(store.rescanInto('/other')).resolves.toBe(0);
    expect([...store.records.keys()]).toEqual(['a|pc', 'b|pc']);
  });
});

describe('status and lists', () => {
  it('reads an entry without a catalogue game as update-available, which updatable never lists', async () => {
    const store = await hydrated([game('a')], [record('a', '1.1.0'), record('gone', '1.0')]);
    expect(store.get('gone')).toMatchObject({ status: 'update-available', installedVersion: '1.0' });
    expect(store.updatable()).toEqual(['a']);
  });

  it('lists only unlocked games with an update, and nothing while offline', async () => {
    const store = await hydrated(
      [game('a'), game('b', { unlocked: false }), game('c')],
      [record('a', '1.1.0'), record('b', '1.1.0'), record('c', '1.2.0')],
    );
    expect(store.updatable()).toEqual(['a']);
    store.setSession(1, true);
    expect(store.updatable()).toEqual([]);
  });

  it('lists active slugs of the current platform once each', async () => {
    const store = new Store();
    store.installing.add('a|pc');
    store.paused.add('b|pc');
    store.failedJobs.add('b|pc');
    store.failedJobs.add('c|mac');
    store.queue.items.push('d|pc');
    expect(store.activeSlugs()).toEqual(['a', 'b', 'd']);
  });

  it('keeps the state of one slug apart per platform', async () => {
    const store = await hydrated([game('a')], [record('a', '1.2.0', { platform: 'mac' })]);
    expect(store.get('a').status).toBe('not-installed');
    expect([store.installedOn('a', 'mac'), store.installedVersionOn('a', 'mac')]).toEqual([true, '1.2.0']);
    store.setPlatform('mac');
    expect(store.get('a')).toMatchObject({ status: 'installed', installPath: `${HOME}/a/pc` });
  });
});

describe('gateInfo', () => {
  const pending = { version: '1.3.0', unlockTier: 9, unlocksAt: null };
  it.each([
    ['an unlocked game', {}, null, { onDisk: false, locked: false, gatedNewer: false, updateGated: false, unlockTier: 4, latestVersion: '1.2.0' }],
    ['locked: not unlocked and not on disk', { unlocked: false }, null, { locked: true, unlockTier: 4 }],
    ['an install keeps a game that is no longer unlocked open', { unlocked: false }, '1.2.0', { onDisk: true, locked: false, updateGated: false }],
    ['an entry with an empty version is not on disk', { unlocked: false }, '', { onDisk: false, locked: true }],
    ['an update that needs a higher tier', { unlocked: false }, '1.1.0', { locked: false, updateGated: true }],
    ['an update within the tier', {}, '1.1.0', { updateGated: false }],
    ['an older release, newer one not reached', { olderRelease: true, pending }, '1.2.0', { gatedNewer: true, unlockTier: 9, latestVersion: '1.3.0' }],
    ['an older release, nothing installed', { olderRelease: true, pending }, null, { gatedNewer: true, unlockTier: 9 }],
    ['an older release, newer one reached', { olderRelease: true, pending }, '1.3.0', { gatedNewer: false, unlockTier: 4, latestVersion: '1.3.0' }],
    ['a pending version without an older release', { pending }, '1.2.0', { gatedNewer: false, unlockTier: 4, latestVersion: '1.3.0' }],
    ['an older release without a pending version', { olderRelease: true }, null, { gatedNewer: false }],
    ['a pending version without its tier', { olderRelease: true, pending: { version: '1.3.0', unlocksAt: null } }, null, { gatedNewer: true, unlockTier: 4 }],
  ])('%s', async (_, fields, installed, expected) => {
    const g = game('a', fields);
    const store = await hydrated([g], installed === null ? [] : [record('a', installed)]);
    expect(gateInfo(g, store.get('a'))).toMatchObject(expected);
  });
});

describe('events', () => {
  const transfer = (slug, platform, transferred) => ({
    attemptId: '1',
    phase: 'downloading',
    platform,
    slug,
    transferTotal: null,
    transferred,
  });

  it('keep progress and the newest 40 samples of installing keys, and tell only progress listeners', async () => {
    const store = await hydrated([game('a')]);
    const changes = vi.fn();
    const progress = vi.fn();
    store.subscribe(changes);
    store.onProgress(progress);
    standIn.emit('install-progress', { slug: 'a', platform: 'pc', done: 1, total: 2 });
    standIn.emit('install-transfer', transfer('a', 'pc', 1));
    expect([store.progress.size, store.samples.size]).toEqual([0, 0]);

    store.installing.add('a|pc');
    store.installing.add('a|mac');
    for (let i = 1; i <= 45; i++) standIn.emit('install-transfer', transfer('a', 'pc', i));
    standIn.emit('install-progress', { slug: 'a', platform: 'pc', done: 5, total: 10, label: 'Downloading…' });
    standIn.emit('install-progress', { slug: 'a', platform: 'mac', done: 7, total: 10 });
    expect(store.samples.get('a|pc').map((s) => s.transferred)).toEqual(Array.from({ length: 40 }, (_, i) => i + 6));
    expect(typeof store.samples.get('a|pc')[0].sampledAt).toBe('number');
    expect(store.get('a').progress).toEqual({ done: 5, total: 10 });
    expect(store.progress.get('a|mac')).toEqual({ done: 7, total: 10, base: 0 });
    expect(progress).toHaveBeenCalledTimes(46);
    expect(progress).toHaveBeenCalledWith('a');
    expect(changes).not.toHaveBeenCalled();
  });

  it('clear the playing mark on exit, and notify also when there was none', async () => {
    const store = await hydrated([game('a')], [record('a', '1.2.0')]);
    store.playing.add('a|pc');
    const changes = vi.fn();
    store.subscribe(changes);
    standIn.emit('game-exited', { slug: 'a', platform: 'pc' });
    expect(store.get('a').status).toBe('installed');
    standIn.emit('game-exited', { slug: 'b', platform: 'pc' });
    expect(changes).toHaveBeenCalledTimes(2);
  });
});

describe('actions on installed games', () => {
  it('launches: marks playing and the play time on success, changes nothing on failure', async () => {
    const store = await hydrated([game('a')], [record('a', '1.2.0')]);
    store.setSession(7, false);
    standIn.fail('launch_game', 'no launcher exe found');
    await expect(store.launch('a')).rejects.toBe('no launcher exe found');
    expect([store.get('a').status, store.lastPlayedAt('a')]).toEqual(['installed', 0]);
    standIn.answer('launch_game', null);
    await store.launch('a');
    expect(store.get('a').status).toBe('playing');
    expect(store.lastPlayedAt('a')).toBeGreaterThan(0);
    expect(store.lastPlayedAt('constructor')).toBe(0);
  });

  it.each([
    ['the game package', 'com.x.a', '/apk/a', 'com.x.a'],
    ['the install path without a package', '', '/apk/a', '/apk/a'],
  ])('launches on Android with %s', async (_, androidPackage, installPath, sent) => {
    const store = new Store();
    store.platform = 'android';
    store.setCatalog([game('a', { androidPackage })]);
    store.records.set('a|android', { installPath, version: '1' });
    standIn.answer('launch_apk', null);
    await store.launch('a');
    expect(standIn.argsOf('launch_apk')).toEqual([{ package: sent }]);
    expect(store.playing.size).toBe(0);
  });

  it('refuses an Android launch without a package before asking the back end', async () => {
    const store = new Store();
    store.platform = 'android';
    store.setCatalog([game('a')]);
    await expect(store.launch('a')).rejects.toBe("This game isn't installed.");
    expect(standIn.argsOf('launch_apk')).toEqual([]);
  });

  it('stops without waiting or reporting; the exit event changes the state', async () => {
    const store = await hydrated([game('a')], [record('a', '1.2.0')]);
    store.playing.add('a|pc');
    standIn.fail('stop_game', 'gone');
    store.stop('a');
    await tick();
    expect(store.get('a').status).toBe('playing');
    expect(standIn.argsOf('stop_game')).toEqual([{ slug: 'a', platform: 'pc' }]);
  });

  it('uninstalls: drops the entry on success; on failure shows the records the back end kept', async () => {
    const store = await hydrated([game('a'), game('b')], [record('a', '1.2.0'), record('b', '1.2.0')]);
    standIn.fail('uninstall_game', 'Close the game or wait for its current operation to finish.');
    standIn.answer('installed_records', [record('a', '1.2.0'), record('b', '1.2.0')]);
    await expect(store.uninstall('a')).rejects.toMatch(/^Close the game/);
    expect(store.installedOn('a', 'pc')).toBe(true);
    // A folder the back end would not remove: the record went, the folder stayed.
    standIn.fail(
      'uninstall_game',
      "The folder a is not given by its full path, so the launcher does not use it. The game's record was " +
        'removed; its folder was left as it is.',
    );
    standIn.answer('installed_records', [record('b', '1.2.0')]);
    await expect(store.uninstall('a')).rejects.toMatch(/record was removed/);
    expect(store.get('a').status).toBe('not-installed');
    expect(store.installedOn('b', 'pc')).toBe(true);
    standIn.answer('uninstall_game', null);
    await store.uninstall('b');
    expect(store.get('b').status).toBe('not-installed');
  });

  it('sets and clears the launch executable of an entry', async () => {
    const store = await hydrated([game('a')], [record('a', '1.2.0')]);
    standIn.answer('set_launch_exe', null);
    await store.setLaunchExe('a', 'bin/a.sh');
    expect(store.get('a').launchExe).toBe('bin/a.sh');
    await store.setLaunchExe('a', null);
    expect('launchExe' in store.get('a')).toBe(false);
    expect(standIn.argsOf('set_launch_exe').at(-1)).toEqual({ slug: 'a', platform: 'pc', exe: null });
  });

  it.each([
    [{ missing: 0, mismatched: 0 }, 'installed'],
    [{ missing: 1, mismatched: 0 }, 'queued'],
    [{ missing: 0, mismatched: 2 }, 'queued'],
  ])('verifies %j and then reads %s', async (report, status) => {
    const store = await hydrated([game('a')], [record('a', '1.2.0')]);
    store.installing.add('b|pc');
    store.queue.active = 'b|pc';
    standIn.answer('verify_game', report);
    await expect(store.verify('a')).resolves.toEqual(report);
    expect(store.get('a').status).toBe(status);
  });

  it('locates a folder: downloading meanwhile, the entry after, marks cleared also on failure', async () => {
    const store = await hydrated([game('a')]);
    const held = standIn.hold('locate_existing');
    const located = store.locateExisting('a', '/mine/a');
    expect(store.get('a').status).toBe('downloading');
    standIn.emit('install-progress', { slug: 'a', platform: 'pc', done: 3, total: 9, label: 'Hashing' });
    expect(store.get('a').progress).toEqual({ done: 3, total: 9, unit: 'files' });
    held.resolve({ version: '1.2.0', files: 9 });
    await expect(located).resolves.toEqual({ version: '1.2.0', files: 9 });
    expect(store.get('a')).toMatchObject({ status: 'installed', installPath: '/mine/a' });
    expect(store.get('a').progress).toBeUndefined();

    standIn.fail('locate_existing', 'That folder does not exist.');
    await expect(store.locateExisting('b', '/x')).rejects.toBe('That folder does not exist.');
    expect(store.get('b').status).toBe('not-installed');
  });
});

describe('install flow', () => {
  it('runs installs one at a time in the order queued; a game queued twice is queued once', async () => {
    const store = await hydrated([game('a'), game('b'), game('c')]);
    const installs = ['a', 'b', 'c'].map(() => standIn.hold('install_game'));
    store.enqueue('a');
    store.enqueue('b');
    store.enqueue('c');
    store.enqueue('b');
    await installs[0].arrived;
    expect(['a', 'b', 'c'].map((s) => store.get(s).status)).toEqual(['downloading', 'queued', 'queued']);
    expect(store.queue.queued).toEqual(['b|pc', 'c|pc']);
    installs[0].resolve('1.2.0');
    await expect(installs[1].arrived).resolves.toEqual({ slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` });
    installs[1].resolve('');
    installs[2].resolve('1.2.0');
    await tick();
    expect(standIn.argsOf('install_game').map((a) => a.slug)).toEqual(['a', 'b', 'c']);
    // An empty answer records the catalogue version the job was made with.
    expect(store.records.get('b|pc')).toEqual({ installPath: `${HOME}/b/pc`, version: '1.2.0' });
    expect(['a', 'b', 'c'].map((s) => store.get(s).status)).toEqual(['installed', 'installed', 'installed']);
    expect(store.jobs.size).toBe(0);
  });

  it('updates in the recorded folder and does not carry the launch executable over', async () => {
    const store = await hydrated([game('a')], [record('a', '1.1.0', { installPath: '/old/a', launchExe: 'a.sh' })]);
    standIn.answer('install_game', '1.2.0');
    store.enqueue('a');
    await tick();
    expect(standIn.argsOf('install_game')).toEqual([{ slug: 'a', platform: 'pc', installDir: '/old/a' }]);
    expect(store.records.get('a|pc')).toEqual({ installPath: '/old/a', version: '1.2.0' });
  });

  it('keeps a failed job with its folder for a retry, even after the default root changed', async () => {
    const store = await hydrated([game('a')]);
    standIn.fail('install_game', 'sha256 mismatch');
    store.enqueue('a');
    await tick();
    expect(store.get('a')).toMatchObject({ status: 'not-installed', error: 'sha256 mismatch', downloadFailed: true });
    setDefaultInstallDir('/elsewhere');
    standIn.answer('install_game', '1.2.0');
    store.enqueue('a');
    expect(store.get('a')).toMatchObject({ status: 'downloading', downloadFailed: false });
    expect(store.get('a').error).toBeUndefined();
    await tick();
    expect(standIn.argsOf('install_game').map((a) => a.installDir)).toEqual([`${HOME}/a/pc`, `${HOME}/a/pc`]);
  });

  it('installs a game into the root chosen for it', async () => {
    const store = await hydrated([game('a')]);
    store.setInstallTarget('a', '/fast-disk');
    expect(store.installTargetFor('a')).toBe('/fast-disk');
    standIn.answer('install_game', '1.2.0');
    store.enqueue('a');
    await tick();
    expect(standIn.argsOf('install_game')[0].installDir).toBe('/fast-disk/a/pc');
  });

  it('pauses at once, ignores the cancellation that follows, and resumes behind the settling job', async () => {
    const store = await hydrated([game('a')]);
    const first = standIn.hold('install_game');
    const second = standIn.hold('install_game');
    store.enqueue('a');
    await first.arrived;
    store.pause('a');
    expect(store.get('a').status).toBe('paused');
    expect(standIn.argsOf('cancel_install')).toEqual([{ slug: 'a', platform: 'pc' }]);
    store.enqueue('a');
    expect(store.queue.queued).toEqual(['a|pc']);
    await tick();
    expect(standIn.argsOf('install_game')).toHaveLength(1);
    first.reject('cancelled');
    await second.arrived;
    expect(store.get('a')).toMatchObject({ status: 'downloading', downloadFailed: false });
    expect(store.get('a').error).toBeUndefined();
    second.resolve('1.2.0');
    await tick();
    expect(store.get('a').status).toBe('installed');
  });

  it('takes a paused waiting game out of the queue', async () => {
    const store = await hydrated([game('a'), game('b')]);
    const held = standIn.hold('install_game');
    store.enqueue('a');
    store.enqueue('b');
    store.pause('b');
    expect([store.get('b').status, store.queue.queued]).toEqual(['paused', []]);
    held.resolve('1.2.0');
    await tick();
    expect(standIn.argsOf('install_game')).toHaveLength(1);
  });

  it('asks for the discard of a cancelled first install at once and again once install_game has returned; queueing meanwhile does nothing', async () => {
    const store = await hydrated([game('a')]);
    const held = standIn.hold('install_game');
    store.enqueue('a');
    await held.arrived;
    store.cancel('a');
    store.enqueue('a');
    expect(store.jobs.size).toBe(0);
    expect(store.queue.queued).toEqual([]);
    await tick();
    // The back end holds the first until the install has ended, also if this page is gone by then.
    expect(standIn.argsOf('discard_partial')).toEqual([{ installDir: `${HOME}/a/pc` }]);
    held.reject('cancelled');
    await tick();
    expect(standIn.argsOf('discard_partial')).toEqual([{ installDir: `${HOME}/a/pc` }, { installDir: `${HOME}/a/pc` }]);
    expect(store.get('a')).toMatchObject({ status: 'not-installed', downloadFailed: false });
    expect(store.discardAfter.size).toBe(0);
  });

  it('reports a failed discard after a cancelled running install, without a failed mark', async () => {
    const store = await hydrated([game('a')]);
    const held = standIn.hold('install_game');
    standIn.fail('discard_partial', 'Permission denied');
    store.enqueue('a');
    await held.arrived;
    store.cancel('a');
    held.reject('cancelled');
    await tick();
    expect(store.get('a')).toMatchObject({ error: 'Permission denied', downloadFailed: false });
  });

  it.each([
    ['queued', (store) => store.enqueue('a')],
    ['paused', (store) => store.pause('a')],
  ])('discards a cancelled %s first install at once', async (_, into) => {
    const store = await hydrated([game('a'), game('b')]);
    standIn.hold('install_game');
    store.enqueue('b');
    into(store);
    store.cancel('a');
    expect(standIn.argsOf('discard_partial')).toEqual([{ installDir: `${HOME}/a/pc` }]);
    expect(store.get('a').status).toBe('not-installed');
  });

  // discard_partial removes any folder without a readable marker: an installed game
  // whose marker is damaged would lose its whole folder, saves included.
  it.each([
    ['running', async (store, held) => {
      store.enqueue('a');
      await held.arrived;
      store.cancel('a');
      held.reject('cancelled');
    }],
    ['queued', async (store) => {
      store.enqueue('b');
      store.enqueue('a');
      store.cancel('a');
    }],
    ['paused', async (store, held) => {
      store.enqueue('a');
      await held.arrived;
      store.pause('a');
      held.reject('cancelled');
      await tick();
      store.cancel('a');
    }],
  ])('never discards the installed folder of a cancelled %s update', async (_, cancel) => {
    const store = await hydrated([game('a'), game('b')], [record('a', '1.1.0')]);
    const held = standIn.hold('install_game');
    await cancel(store, held);
    await tick();
    expect(standIn.argsOf('discard_partial')).toEqual([]);
    expect(store.get('a')).toMatchObject({ status: 'update-available', installPath: `${HOME}/a/pc` });
  });

  it('never discards a located folder when a cancel was clicked during the locate', async () => {
    const store = await hydrated([game('a')]);
    standIn.fail('locate_existing', 'No game executable found in that folder.');
    const located = store.locateExisting('a', '/mine/a');
    store.cancel('a');
    await expect(located).rejects.toMatch(/^No game/);
    await tick();
    expect(standIn.argsOf('discard_partial')).toEqual([]);
    standIn.answer('install_game', '1.2.0');
    store.enqueue('a');
    await tick();
    expect(store.get('a').status).toBe('installed');
  });

  it('refuses to queue while offline, keeping the text on the game', async () => {
    const store = await hydrated([game('a')]);
    store.setSession(1, true);
    store.enqueue('a');
    expect(store.get('a')).toMatchObject({ status: 'not-installed', error: 'Reconnect to download or update games.' });
    expect([store.jobs.size, standIn.argsOf('install_game').length]).toEqual([0, 0]);
  });

  it.each(['Quiet_Harbor', 'moonlit.letters', 'Moonlit Letters', '...'])(
    'installs a game whose slug %s is one folder name into {root}/{slug}/{platform}',
    async (slug) => {
      const store = await hydrated([game(slug)]);
      standIn.answer('install_game', '1.2.0');
      store.enqueue(slug);
      await tick();
      expect(standIn.argsOf('install_game')).toEqual([{ slug, platform: 'pc', installDir: `${HOME}/${slug}/pc` }]);
      expect(store.get(slug).error).toBeUndefined();
    },
  );

  it.each([
    ['climbs out of the root', '../../../../../../../../tmp/outside'],
    ['holds a separator', 'a/b'],
    ['holds a backslash', 'a\\b'],
    ['is ".."', '..'],
    ['holds NUL', 'moonlit\u0000x'],
    ['holds a C1 control', 'moonlit\u0085x'],
    ['is longer than 255 bytes', 'é'.repeat(128)],
    ['is empty', ''],
  ])('never installs, cancels or names a folder for a slug that %s', async (_, slug) => {
    const store = await hydrated([game(slug)]);
    standIn.answer('install_game', '1.2.0');
    store.enqueue(slug);
    await tick();
    expect(standIn.argsOf('install_game')).toEqual([]);
    expect(store.get(slug)).toMatchObject({ status: 'not-installed' });
    expect(store.get(slug).error).toContain("This game can't be installed");
    expect(store.installFolderFor(slug)).toBeNull();
    store.cancel(slug);
    await tick();
    expect(standIn.argsOf('discard_partial')).toEqual([]);
  });

  it('dismisses a failed download', async () => {
    const store = await hydrated([game('a')]);
    standIn.fail('install_game', 'disk full');
    store.enqueue('a');
    await tick();
    store.dismissDownload('a');
    expect(store.get('a')).toMatchObject({ downloadFailed: false });
    expect([store.get('a').error, store.jobs.size]).toEqual([undefined, 0]);
  });

  it('drops samples and progress when a job settles, and labels the running one', async () => {
    const store = await hydrated([game('a')]);
    const held = standIn.hold('install_game');
    store.enqueue('a');
    await held.arrived;
    standIn.emit('install-transfer', { attemptId: '1', phase: 'extracting', platform: 'pc', slug: 'a', transferTotal: null, transferred: 0 });
    standIn.emit('install-progress', { slug: 'a', platform: 'pc', done: 1, total: 2 });
    expect(store.get('a').progressLabel).toBe('Extracting');
    held.resolve('1.2.0');
    await tick();
    expect([store.samples.size, store.progress.size, store.get('a').progressLabel]).toEqual([0, 0, 'Preparing']);
  });

  it('installs on Android through install_apk, with no folder to discard', async () => {
    const store = new Store();
    store.platform = 'android';
    store.setCatalog([game('a')]);
    const held = standIn.hold('install_apk');
    store.enqueue('a');
    await expect(held.arrived).resolves.toEqual({ slug: 'a' });
    store.cancel('a');
    held.reject('install_apk is Android-only');
    await tick();
    expect(standIn.argsOf('discard_partial')).toEqual([]);
    expect(standIn.argsOf('install_game')).toEqual([]);
    expect(store.get('a')).toMatchObject({ error: 'install_apk is Android-only', downloadFailed: true });
  });
});
