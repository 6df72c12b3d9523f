import { beforeEach, describe, expect, it } from 'vitest';
import * as bridge from '../src/bridge.js';

// A stand-in for the shell's side of the window: records every call and answers
// it the way the native bridge does, as a tagged text posted to this window.
const calls = [];
let answer = () => ({ ok: null });

function deliver(tag, value) {
  window.dispatchEvent(new MessageEvent('message', { data: tag + JSON.stringify(value), source: window }));
}

window.postMessage = (data) => {
  if (typeof data !== 'string' || !data.startsWith('vmq-call:')) return;
  const request = JSON.parse(data.slice('vmq-call:'.length));
  calls.push({ cmd: request.cmd, args: request.args });
  const reply = answer(request.cmd, request.args);
  setTimeout(() => deliver('vmq-reply:', { id: request.id, ...reply }));
};

const lastCall = () => calls[calls.length - 1];

beforeEach(() => {
  calls.length = 0;
  answer = () => ({ ok: null });
});

describe('invoke', () => {
  it('sends the empty object for a call without arguments and leaves undefined keys out', async () => {
    await bridge.invoke('os_platform');
    expect(lastCall()).toEqual({ cmd: 'os_platform', args: {} });
    await bridge.invoke('install_game', { slug: 's', platform: undefined });
    expect(lastCall().args).toEqual({ slug: 's' });
    expect('platform' in lastCall().args).toBe(false);
  });

  it('resolves with the answer, null for none, and rejects with the plain error text', async () => {
    answer = () => ({ ok: { updateAvailable: false } });
    await expect(bridge.invoke('check_update')).resolves.toEqual({ updateAvailable: false });
    answer = () => ({});
    await expect(bridge.invoke('logout')).resolves.toBeNull();
    answer = (cmd) => ({ err: `Command ${cmd} not found` });
    await expect(bridge.invoke('x')).rejects.toBe('Command x not found');
  });

  it('ignores answers posted by other windows', async () => {
    answer = () => ({ ok: 'mine' });
    const pending = bridge.invoke('os_platform');
    const id = calls.length;
    window.dispatchEvent(
      new MessageEvent('message', { data: 'vmq-reply:' + JSON.stringify({ id, ok: 'forged' }), source: null }),
    );
    await expect(pending).resolves.toBe('mine');
  });
});

describe('shell operations', () => {
  it('opens an address with only its url', async () => {
    await bridge.openExternal('https://example.com/');
    expect(lastCall()).toEqual({ cmd: 'plugin:opener|open_url', args: { url: 'https://example.com/' } });
  });

  it('reveals a single path as a one-element list and a list unchanged', async () => {
    await bridge.revealPaths('/games/a');
    expect(lastCall().args).toEqual({ paths: ['/games/a'] });
    await bridge.revealPaths(['/games/a', '/games/b']);
    expect(lastCall().args).toEqual({ paths: ['/games/a', '/games/b'] });
    await bridge.revealInFolder('/games/c');
    expect(lastCall()).toEqual({ cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: ['/games/c'] } });
  });

  it('makes the dialog options read-only once sent and answers the chosen folder', async () => {
    answer = () => ({ ok: '/chosen' });
    const options = { directory: true, title: 'Choose where to install', defaultPath: '/games' };
    await expect(bridge.openFolderDialog(options)).resolves.toBe('/chosen');
    expect(Object.isFrozen(options)).toBe(true);
    expect(lastCall()).toEqual({ cmd: 'plugin:dialog|open', args: { options } });
  });

  it('asks for the application version without arguments', async () => {
    answer = () => ({ ok: '0.8.17' });
    await expect(bridge.appVersion()).resolves.toBe('0.8.17');
    expect(lastCall()).toEqual({ cmd: 'plugin:app|version', args: {} });
  });
});

describe('events', () => {
  let nextListener = 40;
  beforeEach(() => {
    answer = (cmd) => (cmd === 'plugin:event|listen' ? { ok: ++nextListener } : { ok: null });
  });

  it('subscribes for every source, delivers the event object and stops on request', async () => {
    const seen = [];
    const stop = await bridge.listen('install-progress', (e) => seen.push(e));
    const { args } = lastCall();
    expect(args.event).toBe('install-progress');
    expect(args.target).toEqual({ kind: 'Any' });
    expect(typeof args.handler).toBe('number');
    const listenerId = nextListener;

    deliver('vmq-event:', { event: 'install-progress', targets: [[args.handler, listenerId]], payload: { done: 1 } });
    expect(seen).toEqual([{ event: 'install-progress', id: listenerId, payload: { done: 1 } }]);

    await stop();
    expect(lastCall()).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'install-progress', eventId: listenerId } });
    // The local registration is gone even if the shell still names the handler.
    deliver('vmq-event:', { event: 'install-progress', targets: [[args.handler, listenerId]], payload: { done: 2 } });
    expect(seen).toHaveLength(1);
    await stop();
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(2);
  });

  it('rejects and keeps no handler when the shell refuses the subscription', async () => {
    answer = () => ({ err: 'Command plugin:event|listen not allowed by ACL' });
    const seen = [];
    await expect(bridge.listen('game-exited', (e) => seen.push(e))).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    deliver('vmq-event:', { event: 'game-exited', targets: [[lastCall().args.handler, 1]], payload: {} });
    expect(seen).toEqual([]);
  });

  it('hands wrappers the payload only, and the pairing handler nothing at all', async () => {
    const progress = [];
    const pairing = [];
    await bridge.onInstallProgress((p) => progress.push(p));
    const progressHandler = lastCall().args.handler;
    await bridge.onPairDeepLink((...a) => pairing.push(a));
    const pairingHandler = lastCall().args.handler;

    deliver('vmq-event:', { event: 'install-progress', targets: [[progressHandler, 1]], payload: { slug: 'a' } });
    deliver('vmq-event:', { event: 'pair-deep-link', targets: [[pairingHandler, 2]], payload: null });
    expect(progress).toEqual([{ slug: 'a' }]);
    expect(pairing).toEqual([[]]);
  });
});

describe('schemeAddress', () => {
  it.each([
    ['a/b', 'sprite', 'sprite://localhost/a%2Fb'],
    ['game/chars/eve smile.png', 'sprite', 'sprite://localhost/game%2Fchars%2Feve%20smile.png'],
    ["-_.!~*'()", 'sprite', "sprite://localhost/-_.!~*'()"],
    ['é?#&%', 'sprite', 'sprite://localhost/%C3%A9%3F%23%26%25'],
    ['x', undefined, 'asset://localhost/x'],
  ])('%s under %s', (path, scheme, expected) => {
    expect(bridge.schemeAddress(path, scheme)).toBe(expected);
  });
});

describe('error tests', () => {
  it.each([
    ['HTTP/1.1 403 Forbidden', true],
    ['site answered 401', true],
    ['Unauthorized', true],
    ['UNAUTHORIZED request', true],
    ['status 4 0 3', false],
    ['Reconnect to download or update games.', false],
  ])('%s counts as an expired session: %s', (text, expected) => {
    expect(bridge.isSessionExpired(text)).toBe(expected);
  });

  it.each([
    ['cancelled', true],
    ['Cancelled', false],
    ['cancelled ', false],
    ['install CANCELED by user', false],
    ['Permission denied: /home/ann/Cancelled drafts/pc', false],
    ['sha256 mismatch for cancel-club/game/a.rpa', false],
    ['sha256 mismatch', false],
  ])('%s counts as a cancellation: %s', (text, expected) => {
    expect(bridge.isCancellation(text)).toBe(expected);
  });

  it('tests the standard string form of a non-text rejection', () => {
    expect(bridge.isCancellation(new Error('cancelled'))).toBe(false);
    expect(bridge.errorText(new Error('x'))).toBe('Error: x');
  });
});

describe('command wrappers', () => {
  it.each([
    ['restoreSession', [], 'restore_session', {}],
    ['pairBegin', [], 'pair_begin', {}],
    ['pairCheck', ['K7Q2'], 'pair_check', { code: 'K7Q2' }],
    ['osPlatform', [], 'os_platform', {}],
    ['loadLibrarySession', ['mac'], 'load_library_session', { platform: 'mac' }],
    ['logoutSession', [], 'logout', {}],
    ['checkUpdate', [], 'check_update', {}],
    ['performUpdate', [], 'perform_update', {}],
    ['clearApkCache', [], 'clear_apk_cache', {}],
    ['performApkSelfUpdate', ['https://x/app.apk'], 'perform_apk_self_update', { url: 'https://x/app.apk' }],
    ['getCalendar', [], 'get_calendar', {}],
    ['getReviews', ['eve'], 'get_reviews', { slug: 'eve' }],
    [
      'submitReview',
      [{ slug: 'eve', version: '1.2', rating: '4.5', reviewText: 'Lovely', perspective: 'player', extra: 1 }],
      'submit_review',
      { slug: 'eve', version: '1.2', rating: 4.5, text: 'Lovely', perspective: 'player' },
    ],
    ['installGame', ['eve', 'pc', '/g/eve/pc'], 'install_game', { slug: 'eve', platform: 'pc', installDir: '/g/eve/pc' }],
    ['cancelInstall', ['eve', 'pc'], 'cancel_install', { slug: 'eve', platform: 'pc' }],
    ['discardPartial', ['/g/eve/pc'], 'discard_partial', { installDir: '/g/eve/pc' }],
    ['locateExistingFolder', ['eve', 'pc', '/f'], 'locate_existing', { slug: 'eve', platform: 'pc', folder: '/f' }],
    ['uninstallGame', ['eve', 'mac'], 'uninstall_game', { slug: 'eve', platform: 'mac' }],
    ['installedRecords', [], 'installed_records', {}],
    ['scanInstalls', ['/g'], 'scan_installs', { root: '/g' }],
    ['verifyGame', ['eve', 'pc'], 'verify_game', { slug: 'eve', platform: 'pc' }],
    ['launchGame', ['eve', 'pc'], 'launch_game', { slug: 'eve', platform: 'pc' }],
    ['stopGame', ['eve', 'pc'], 'stop_game', { slug: 'eve', platform: 'pc' }],
    ['chooseLaunchExe', ['eve', 'pc', 'game.sh'], 'set_launch_exe', { slug: 'eve', platform: 'pc', exe: 'game.sh' }],
    ['chooseLaunchExe', ['eve', 'pc', null], 'set_launch_exe', { slug: 'eve', platform: 'pc', exe: null }],
    ['retagVersion', ['eve', 'pc', '1.2'], 'retag_version', { slug: 'eve', platform: 'pc', version: '1.2' }],
    ['installDefaults', [], 'install_defaults', {}],
    ['installApk', ['eve'], 'install_apk', { slug: 'eve' }],
    ['installedApks', [[{ slug: 'eve' }]], 'installed_apks', { items: [{ slug: 'eve' }] }],
    ['launchApk', ['com.x.eve'], 'launch_apk', { package: 'com.x.eve' }],
  ])('%s', async (wrapper, args, cmd, sent) => {
    await bridge[wrapper](...args);
    expect(lastCall()).toEqual({ cmd, args: sent });
  });
});

it('matches answers to their calls when several are in flight', async () => {
  answer = (cmd, args) => ({ ok: args.n });
  const results = await Promise.all([1, 2, 3].map((n) => bridge.invoke('echo', { n })));
  expect(results).toEqual([1, 2, 3]);
});
