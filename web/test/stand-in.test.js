import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as bridge from '../src/bridge.js';
import * as standInBridge from './support/stand-in-bridge.js';
import { standIn } from './support/stand-in.js';

// The bridge over the stand-in, as module tests and the harness page use it.
vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

beforeEach(() => standIn.reset());
afterEach(() => vi.useRealTimers());

it('has exactly the names of the shell interface it stands in for', async () => {
  const real = await vi.importActual('../src/shell-interface.js');
  expect(Object.keys(standInBridge).sort()).toEqual(Object.keys(real).sort());
});

describe('scripted answers', () => {
  it('answers values and functions of the arguments, as JSON, and records every call', async () => {
    standIn.answer('os_platform', 'pc').answer('scan_installs', ({ root }) => [{ slug: 'a', installPath: `${root}/a` }]);
    await expect(bridge.osPlatform()).resolves.toBe('pc');
    await expect(bridge.scanInstalls('/g')).resolves.toEqual([{ slug: 'a', installPath: '/g/a' }]);
    const shared = { n: 1 };
    standIn.answer('get_calendar', shared);
    (await bridge.getCalendar()).n = 2;
    expect(shared.n).toBe(1);
    standIn.answer('install_game', '1.0');
    await bridge.invoke('install_game', { slug: 's', platform: undefined });
    expect(standIn.calls.map((c) => c.cmd)).toEqual(['os_platform', 'scan_installs', 'get_calendar', 'install_game']);
    expect(standIn.argsOf('install_game')).toEqual([{ slug: 's' }]);
  });

  it('rejects with the plain text: scripted failures, thrown texts and unknown commands', async () => {
    standIn.fail('logout', 'Access denied').answer('pair_check', () => {
      throw 'paired without token';
    });
    await expect(bridge.logoutSession()).rejects.toBe('Access denied');
    await expect(bridge.pairCheck('K')).rejects.toBe('paired without token');
    await expect(bridge.invoke('get_me')).rejects.toBe('Command get_me not found');
  });

  it('answers the granted shell operations by default, through the real wrappers', async () => {
    await expect(bridge.appVersion()).resolves.toBe('0.8.17');
    await expect(bridge.openFolderDialog({ directory: true, title: 'T' })).resolves.toBeNull();
    await bridge.revealInFolder('/g/a');
    expect(standIn.calls.slice(-2)).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { directory: true, title: 'T' } } },
      { cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: ['/g/a'] } },
    ]);
  });

  it('delays answers on the page timers', async () => {
    vi.useFakeTimers();
    standIn.answer('check_update', { updateAvailable: false }).delay('check_update', 2000);
    let answered = false;
    bridge.checkUpdate().then(() => {
      answered = true;
    });
    await vi.advanceTimersByTimeAsync(1999);
    expect(answered).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(answered).toBe(true);
  });

  it('holds one call until the test answers it, in the order of the holds', async () => {
    const first = standIn.hold('install_game');
    const second = standIn.hold('install_game');
    const one = bridge.installGame('a', 'pc', '/g/a');
    const two = bridge.installGame('b', 'pc', '/g/b');
    await expect(first.arrived).resolves.toEqual({ slug: 'a', platform: 'pc', installDir: '/g/a' });
    second.reject('cancelled');
    first.resolve('1.0');
    await expect(one).resolves.toBe('1.0');
    await expect(two).rejects.toBe('cancelled');
    standIn.answer('install_game', '2.0');
    await expect(bridge.installGame('c', 'pc', '/g/c')).resolves.toBe('2.0');
  });
});

describe('events', () => {
  it('delivers payloads to the wrappers from the moment the subscription answered until it stops', async () => {
    const seen = [];
    const pending = bridge.onInstallProgress((p) => seen.push(p));
    standIn.emit('install-progress', { slug: 'early' });
    const stop = await pending;
    standIn.emit('install-progress', { slug: 'a', done: 1 });
    expect(standIn.listenerCount('install-progress')).toBe(1);
    await stop();
    standIn.emit('install-progress', { slug: 'b' });
    expect(seen).toEqual([{ slug: 'a', done: 1 }]);
    expect(standIn.listenerCount('install-progress')).toBe(0);
  });

  it('can refuse a subscription', async () => {
    standIn.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    await expect(bridge.onGameExited(() => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(standIn.listenerCount('game-exited')).toBe(0);
  });

  it('calls the pairing handler without arguments', async () => {
    const calls = [];
    await bridge.onPairDeepLink((...args) => calls.push(args));
    standIn.emit('pair-deep-link', null);
    expect(calls).toEqual([[]]);
  });
});

it('builds scheme addresses as the shell does, or under a base the test serves', () => {
  expect(bridge.schemeAddress('eve/a b.png', 'sprite')).toBe('sprite://localhost/eve%2Fa%20b.png');
  standIn.schemeBases.sprite = 'http://127.0.0.1:4000/sprite/';
  expect(bridge.schemeAddress('eve/a b.png', 'sprite')).toBe('http://127.0.0.1:4000/sprite/eve%2Fa%20b.png');
});
