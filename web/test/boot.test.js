import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { resetStubs, withStubs } from './support/stubs.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));
const stubs = vi.hoisted(() => ({}));
vi.mock('../src/launcher-update.js', async (real) => withStubs(await real(), stubs, ['checkLauncherUpdate']));
vi.mock('../src/rate-on-exit.js', async (real) => withStubs(await real(), stubs, ['bindRateOnExit']));
vi.mock('../src/save-backups.js', async (real) => withStubs(await real(), stubs, ['openSaveBackups']));

const me = { userId: 7, name: 'Ann', tier: 4, source: 'patreon' };
const games = [game('moon', { title: 'Moonlit Letters' }), game('harbor')];
const session = (fields = {}) => ({ me, games, calendar: [], offline: false, cachedAt: 0, ...fields });

let p;
let boot;
let reload;
let root;

beforeEach(async () => {
  resetStubs(stubs);
  // The launcher's own update check has tests of its own.
  stubs.checkLauncherUpdate = () => {};
  p = await freshPages();
  boot = await import('../src/boot.js');
  root = document.getElementById('app');
  reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {});
  p.standIn.answer('restore_session', true).answer('os_platform', 'pc').answer('load_library_session', session());
  // What the back end answers today for the commands that other work is still building.
  for (const name of ['scan_installs', 'installed_records', 'saves_recovery_pending', 'install_defaults']) {
    p.standIn.fail(name, `Command ${name} not found`);
  }
});
afterEach(() => vi.useRealTimers());

// Boot as the main module starts it, run until every answer is in.
async function startPages() {
  boot.startPages();
  await settle();
  await settle();
}

const commands = () => p.standIn.calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith('plugin:event'));
const notices = () => [...document.querySelectorAll('.modal')].map((m) => m.textContent.replace('✕', ' | '));
const failureScreen = () => {
  const screen = root.querySelector('.loader.error');
  return screen && [screen.querySelector('p').textContent, ...[...screen.querySelectorAll('button')].map((b) => b.id)];
};

describe('boot', () => {
  it('writes the loader at once', async () => {
    boot.startPages();
    expect(root.querySelector('.boot-loader .boot-cat-wrap img.boot-cat').alt).toBe('Velmora');
    expect(root.querySelector('.boot-loader-text').textContent).toBe('Loading your library…');
    expect(root.querySelector('#boot-hint.boot-loader-hint').textContent).toBe('');
    // The rest of this boot must not land in the next test's page.
    await settle();
    await settle();
  });

  it('comes up in the shell and names the commands that are not there yet', async () => {
    await startPages();
    expect(commands()).toEqual([
      'restore_session',
      'os_platform',
      'load_library_session',
      'install_defaults',
      'installed_records',
      'running_games',
      'saves_recovery_pending',
    ]);
    expect(p.standIn.argsOf('load_library_session')).toEqual([{ platform: 'pc' }]);
    expect(root.querySelector('.app-shell')).not.toBeNull();
    expect([...root.querySelectorAll('.nav-item.active')].map((el) => el.dataset.nav)).toEqual(['home']);
    expect([...p.store.catalog.keys()]).toEqual(['moon', 'harbor']);
    expect(notices()).toEqual(['Save recovery check failed | Command saves_recovery_pending not found']);
  });

  it('hands the session to the store and the calendar cache', async () => {
    const calendar = [{ gameSlug: 'moon', secondsUntil: 60, date: '2027-01-20T18:00:00Z' }];
    p.standIn.answer('load_library_session', session({ offline: true, calendar }));
    await startPages();
    expect([p.store.userId, p.store.isOffline()]).toEqual([7, true]);
    expect(p.calendar.cachedCalendar()).toEqual(calendar);
    expect(root.querySelector('#offline-banner')).not.toBeNull();
  });

  it('opens pairing when no session is stored, and nothing more', async () => {
    p.standIn.answer('restore_session', false);
    await startPages();
    expect(commands()).toEqual(['restore_session']);
    expect(root.querySelector('.login h1').textContent).toBe('Velmora Launcher');
    expect(root.querySelector('#pair').textContent).toBe('Log in with Patreon / SubscribeStar');
  });

  it('takes "pc" when the platform family is unknown, and clears the APK cache on Android', async () => {
    p.standIn.fail('os_platform', 'boom');
    await startPages();
    expect(p.standIn.argsOf('load_library_session')).toEqual([{ platform: 'pc' }]);

    p = await freshPages();
    boot = await import('../src/boot.js');
    p.standIn.answer('restore_session', true).answer('os_platform', 'android').answer('load_library_session', session());
    p.standIn.answer('installed_apks', []).answer('clear_apk_cache', null).answer('saves_recovery_pending', []);
    await startPages();
    expect(commands().slice(0, 4)).toEqual(['restore_session', 'os_platform', 'clear_apk_cache', 'load_library_session']);
    expect(p.standIn.argsOf('load_library_session')).toEqual([{ platform: 'android' }]);
  });

  it.each([
    ['HTTP 401', true],
    ['site answered 403 Forbidden', true],
    ['Unauthorized', true],
    ['token UNAUTHORIZED by the site', true],
    ['Session changed; retry.', false],
    ['Connection unavailable and no saved library for this platform. Connect once, then try again.', false],
    ['error 4 0 3 in step 40-3', false],
  ])('a failed library load "%s" is an expired session: %s', async (text, expired) => {
    p.standIn.fail('load_library_session', text).answer('logout', null);
    await startPages();
    expect(p.standIn.argsOf('logout')).toHaveLength(expired ? 1 : 0);
    expect(reload).toHaveBeenCalledTimes(expired ? 1 : 0);
    expect(failureScreen()).toEqual(expired ? null : [text, 'boot-retry', 'boot-login']);
  });

  it('shows the log-out failure after an expired session', async () => {
    p.standIn.fail('load_library_session', '401').fail('logout', 'Secret Service unavailable');
    await startPages();
    expect(failureScreen()).toEqual(['Secret Service unavailable', 'boot-retry', 'boot-login']);
    expect(reload).not.toHaveBeenCalled();
  });

  it('shows a failed session restore on the failure screen, escaped', async () => {
    p.standIn.fail('restore_session', '<b>keyring</b> locked');
    await startPages();
    expect(failureScreen()).toEqual(['<b>keyring</b> locked', 'boot-retry', 'boot-login']);
    expect(root.querySelector('.loader.error b')).toBeNull();
  });

  it('fills the hint line after 12 s of waiting, and only then', async () => {
    vi.useFakeTimers();
    p.standIn.delay('restore_session', 20000);
    boot.startPages();
    await vi.advanceTimersByTimeAsync(11999);
    expect(root.querySelector('#boot-hint').textContent).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    expect(root.querySelector('#boot-hint').textContent).toBe(
      "Still working — if this doesn't clear, check your connection or restart the launcher.",
    );
  });

  it('opens the save backup panel for the first interrupted restore only', async () => {
    const saveBackups = vi.fn();
    stubs.openSaveBackups = saveBackups;
    p.standIn.answer('saves_recovery_pending', [
      { slug: 'moon', platform: 'pc' },
      { slug: 'harbor', platform: 'mac' },
    ]);
    await startPages();
    expect(saveBackups.mock.calls).toEqual([['moon', 'pc', 'Moonlit Letters']]);

    saveBackups.mockClear();
    p.standIn.answer('saves_recovery_pending', [{ slug: 'gone', platform: 'pc' }]);
    boot.startPages();
    await vi.waitFor(() => expect(saveBackups.mock.calls).toEqual([['gone', 'pc', 'gone']]));
  });

  it.each([
    [null, 1],
    ['1', 1],
    ['0', 0],
  ])('with "vmq_autoupdate" %j runs the silent update check %i times, without waiting for it', async (stored, runs) => {
    if (stored !== null) localStorage.setItem('vmq_autoupdate', stored);
    const check = vi.fn(() => new Promise(() => {}));
    stubs.checkLauncherUpdate = check;
    await startPages();
    expect(check.mock.calls).toEqual(Array(runs).fill([{ silent: true }]));
    expect(root.querySelector('.app-shell')).not.toBeNull();
  });

  it('binds the rate prompt before it draws the shell', async () => {
    const order = [];
    stubs.bindRateOnExit = () => order.push(root.querySelector('.app-shell') ? 'after' : 'before');
    await startPages();
    expect(order).toEqual(['before']);
  });

  it('blurs spoilers from the start when the setting is on', async () => {
    localStorage.setItem('vmq_hide_spoilers', '1');
    await startPages();
    expect(document.body.classList.contains('spoilers-hidden')).toBe(true);
  });
});

describe('the failure screen', () => {
  beforeEach(async () => {
    p.standIn.fail('load_library_session', 'Session changed; retry.');
    await startPages();
  });

  it('retries with a reload', () => {
    root.querySelector('#boot-retry').click();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('logs in again: log out, then reload', async () => {
    p.standIn.answer('logout', null);
    root.querySelector('#boot-login').click();
    await settle();
    expect(p.standIn.argsOf('logout')).toHaveLength(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('shows a failed log-out in its place', async () => {
    p.standIn.fail('logout', 'The token could not be deleted');
    root.querySelector('#boot-login').click();
    await settle();
    expect(failureScreen()).toEqual(['The token could not be deleted', 'boot-retry', 'boot-login']);
    expect(reload).not.toHaveBeenCalled();
  });
});
