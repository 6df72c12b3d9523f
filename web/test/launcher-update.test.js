import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, overlaysSettled, settle } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;
let update;

beforeEach(async () => {
  p = await freshPages();
  update = await import('../src/launcher-update.js');
});

const info = (fields = {}) => ({ updateAvailable: true, version: '0.9.0', notes: 'Faster installs.', mode: 'installer', downloadUrl: '', ...fields });
const noUpdate = (mode) => ({ updateAvailable: false, version: '', notes: '', mode, downloadUrl: '' });

const commands = () => p.standIn.calls.map((c) => c.cmd);
// Every dialog in the document: the notice's "title | text", or the update dialog's label.
const dialogs = () =>
  [...document.querySelectorAll('[role="dialog"]')].map((box) => {
    const title = box.querySelector('.modal-head h3');
    return title ? `${title.textContent} | ${box.querySelector('.modal-body').textContent}` : box.getAttribute('aria-label');
  });
const banner = () => document.getElementById('vmq-update-msg')?.textContent ?? null;
const press = (answer) => document.querySelector(`.update-modal [data-answer="${answer}"]`).click();
const key = (name) => document.dispatchEvent(new KeyboardEvent('keydown', { key: name }));

// Starts a check and lets it run to the point where it waits for the user or the back end.
async function check(silent) {
  update.checkLauncherUpdate({ silent });
  await settle();
}

describe('the update check', () => {
  // The flow by the back end's mode, a silent or a requested check, and its answer;
  // for a newer release the user picks "Update & restart", and the install command
  // restarts the launcher (never answers), answers null (nothing newer) or fails.
  const UP_TO_DATE = "Up to date | You're running the latest launcher version.";
  const failed = (text) => `Update failed | ${text}\n\nYou can try again later.`;
  const apk = info({ mode: 'android', downloadUrl: 'https://x.test/l.apk' });
  it.each([
    ['installer', true, 'the check fails', { fail: 'endpoint not configured' }, null, [], []],
    ['installer', false, 'the check fails', { fail: 'endpoint not configured' }, null, [], ['Update check failed | endpoint not configured']],
    ['installer', true, 'nothing newer', noUpdate('installer'), null, [], []],
    ['portable', true, 'nothing newer', noUpdate('portable'), null, [], []],
    ['installer', false, 'nothing newer', noUpdate('installer'), null, [], [UP_TO_DATE]],
    ['portable', false, 'nothing newer', noUpdate('portable'), null, [], [UP_TO_DATE]],
    ['installer', true, 'newer, restarts', info(), 'restart', ['perform_update'], ['Updating…']],
    ['installer', false, 'newer, restarts', info(), 'restart', ['perform_update'], ['Updating…']],
    ['installer', true, 'newer, install answers null', info(), null, ['perform_update'], [UP_TO_DATE]],
    ['installer', false, 'newer, install fails', info(), { fail: 'signature check failed' }, ['perform_update'], [failed('signature check failed')]],
    ['android', true, 'newer, install answers', apk, null, ['perform_apk_self_update'], []],
    ['android', false, 'newer, install fails', apk, { fail: 'perform_apk_self_update is Android-only' }, ['perform_apk_self_update'], [failed('perform_apk_self_update is Android-only')]],
  ])('mode %s, silent %s: %s', async (mode, silent, _, answer, perform, sent, shown) => {
    if (answer.fail) p.standIn.fail('check_update', answer.fail);
    else p.standIn.answer('check_update', answer);
    const installCommand = mode === 'android' ? 'perform_apk_self_update' : 'perform_update';
    const held = perform === 'restart' ? p.standIn.hold(installCommand) : null;
    if (perform?.fail) p.standIn.fail(installCommand, perform.fail);
    else if (!held) p.standIn.answer(installCommand, null);

    await check(silent);
    if (answer.updateAvailable) {
      expect(dialogs()).toEqual(['Update available']);
      press('update');
    }
    if (held) await held.arrived;
    await overlaysSettled();
    expect(commands().filter((c) => c !== 'check_update')).toEqual(sent);
    expect(dialogs()).toEqual(shown);
    expect(banner()).toBeNull();
    if (mode === 'android') expect(p.standIn.argsOf(installCommand)).toEqual([{ url: 'https://x.test/l.apk' }]);
  });

  it.each(['portable', 'something-else', ''])('a copy of mode %j with a newer release shows the banner at once, silent or not, and no prompt', async (mode) => {
    p.standIn.answer('check_update', info({ mode, version: '1.0.0', downloadUrl: 'https://dl.test/launcher.tar.gz' }));
    await check(true);
    await check(true);
    expect(banner()).toBe('Launcher v1.0.0 is available.');
    expect(document.querySelectorAll('.update-banner')).toHaveLength(1);
    expect(document.body.firstElementChild.id).toBe('vmq-update-banner');
    expect(dialogs()).toEqual([]);
    expect(commands()).toEqual(['check_update', 'check_update']);
  });

  it('a requested check without a banner up shows the banner, which is its answer', async () => {
    p.standIn.answer('check_update', info({ mode: 'portable', version: '1.0.0' }));
    await check(false);
    expect(banner()).toBe(`Launcher v1.0.0 is available. Get it at ${__VMQ_SITE_ORIGIN__}/#download-hub.`);
    expect(dialogs()).toEqual([]);
  });

  // "Check now" with the banner up answers as every requested check does: it says
  // what the launcher's state is, and the banner shows the newest release.
  it.each([
    ['the same release', '1.0.0', 'https://dl.test/launcher.tar.gz'],
    ['a newer release', '1.1.0', ''],
  ])('a requested check while the banner shows says the release is available: %s', async (_, version, downloadUrl) => {
    p.standIn.answer('check_update', info({ mode: 'portable', version: '1.0.0', downloadUrl: 'https://dl.test/launcher.tar.gz' }));
    await check(true);
    p.standIn.answer('check_update', info({ mode: 'portable', version, downloadUrl }));
    await check(false);
    expect(dialogs()).toEqual([`Update available | Launcher v${version} is available.`]);
    expect(document.querySelectorAll('.update-banner')).toHaveLength(1);
    expect(banner()).toMatch(new RegExp(`^Launcher v${version.replaceAll('.', '\\.')} is available\\.`));
    expect(Boolean(document.getElementById('vmq-update-dl'))).toBe(downloadUrl !== '');
  });

  it('a requested check while the banner shows says "Up to date" when nothing is newer', async () => {
    p.standIn.answer('check_update', info({ mode: 'portable', version: '1.0.0' }));
    await check(true);
    p.standIn.answer('check_update', noUpdate('portable'));
    await check(false);
    expect(dialogs()).toEqual([UP_TO_DATE]);
  });

  it.each([
    ['Later', () => press('later')],
    ['Escape', () => key('Escape')],
    ['the backdrop', () => document.querySelector('.modal-overlay').click()],
  ])('%s ends the flow with no command, and the prompt leaves 160 ms later', async (_, decline) => {
    vi.useFakeTimers();
    try {
      p.standIn.answer('check_update', info());
      const done = update.checkLauncherUpdate({ silent: true });
      await vi.advanceTimersByTimeAsync(20);
      expect(document.querySelector('.modal-overlay').className).toBe('modal-overlay show');
      decline();
      await done;
      expect(document.querySelector('.modal-overlay').className).toBe('modal-overlay');
      await vi.advanceTimersByTimeAsync(160);
      expect(document.querySelector('.modal-overlay')).toBeNull();
      expect(commands()).toEqual(['check_update']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the updating notice against Escape and the backdrop while the install runs', async () => {
    p.standIn.answer('check_update', info());
    const held = p.standIn.hold('perform_update');
    await check(false);
    press('update');
    await held.arrived;
    await overlaysSettled();
    key('Escape');
    document.querySelector('.modal-overlay.show').click();
    await overlaysSettled();
    expect(dialogs()).toEqual(['Updating…']);
    const notice = document.querySelector('.update-modal');
    expect(notice.querySelector('button')).toBeNull();
    expect(notice.querySelector('.update-spinner').getAttribute('aria-hidden')).toBe('true');
    expect(notice.querySelector('.update-title').textContent).toBe('Updating…');
    expect(notice.querySelector('.muted').innerHTML).toBe(
      'Downloading and installing the new version.<br>The launcher will restart automatically.',
    );
  });
});

describe('the update prompt', () => {
  it.each([
    ['Faster installs.\nFixed the queue.', 'Faster installs.\nFixed the queue.'],
    ['  \n trimmed \n ', 'trimmed'],
    ['', 'Bug fixes and improvements.'],
    ['   \n\t', 'Bug fixes and improvements.'],
    [undefined, 'Bug fixes and improvements.'],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ])('notes %j read %j', async (notes, shown) => {
    const answer = update.confirmLauncherUpdate('1.0.0"<b>', notes);
    const box = document.querySelector('.modal.modal-sm.update-modal[role="dialog"][aria-modal="true"]');
    expect(box.querySelector('.update-notes').textContent).toBe(shown);
    expect(box.querySelector('.update-notes img')).toBeNull();
    expect(box.querySelector('.update-version').textContent).toBe('Velmora Launcher v1.0.0"<b>');
    expect(box.querySelector('.update-badge').textContent).toBe('↑');
    expect([...box.querySelectorAll('.modal-foot button')].map((b) => [b.textContent, b.className])).toEqual([
      ['Later', 'btn-ghost'],
      ['Update & restart', 'btn-primary'],
    ]);
    press('update');
    await expect(answer).resolves.toBe(true);
  });
});

describe('the download banner', () => {
  it('opens the download address and stays; ✕ removes it', async () => {
    update.showUpdateBanner(info({ version: '1.0.0', downloadUrl: 'https://dl.test/launcher.tar.gz' }));
    update.showUpdateBanner(info({ version: '2.0.0' }));
    expect(document.querySelectorAll('#vmq-update-banner')).toHaveLength(1);
    document.getElementById('vmq-update-dl').click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://dl.test/launcher.tar.gz' }]);
    expect(banner()).toBe('Launcher v1.0.0 is available.');
    expect(document.getElementById('vmq-update-x').getAttribute('aria-label')).toBe('Dismiss');
    document.getElementById('vmq-update-x').click();
    expect(banner()).toBeNull();
  });

  it('without a download address offers no Download and links to where the release is', async () => {
    update.showUpdateBanner(info({ version: '<i>3</i>', downloadUrl: '' }));
    const hub = `${__VMQ_SITE_ORIGIN__}/#download-hub`;
    expect(document.getElementById('vmq-update-dl')).toBeNull();
    expect(banner()).toBe(`Launcher v<i>3</i> is available. Get it at ${hub}.`);
    expect(document.querySelector('#vmq-update-msg i')).toBeNull();
    expect(document.getElementById('vmq-update-x')).not.toBeNull();
    // A link, reached by Tab, that opens in the browser and never in the launcher's window.
    const link = document.querySelector('#vmq-update-msg a');
    expect([link.getAttribute('href'), link.textContent, link.target, link.rel]).toEqual([hub, hub, '_blank', 'noreferrer']);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: hub }]);
  });
});

describe('the automatic check', () => {
  it.each([
    [null, true],
    ['1', true],
    ['0', false],
    ['', true],
    ['false', true],
  ])('stored %j: enabled %s', (stored, enabled) => {
    if (stored !== null) localStorage.setItem('vmq_autoupdate', stored);
    expect(update.autoUpdateEnabled()).toBe(enabled);
  });

  it.each([
    [true, '1'],
    [false, '0'],
  ])('setAutoUpdate(%s) writes %j', (on, stored) => {
    update.setAutoUpdate(on);
    expect(localStorage.getItem('vmq_autoupdate')).toBe(stored);
  });

  // Boot as the main module wires it: the silent check runs beside the library load.
  it.each([
    ['absent', null, 1],
    ['ticked', true, 1],
    ['unticked', false, 0],
  ])('with the setting %s, boot checks %i time(s)', async (_, ticked, checks) => {
    const settings = await import('../src/settings-view.js');
    if (ticked !== null) {
      settings.renderSettings(document.getElementById('app'), { userId: 1, name: 'A', tier: 0 });
      const box = document.getElementById('autoupdate-toggle');
      expect(box.checked).toBe(true);
      box.checked = ticked;
      box.dispatchEvent(new Event('change'));
      expect(localStorage.getItem('vmq_autoupdate')).toBe(ticked ? '1' : '0');
    }
    vi.spyOn(window.location, 'reload').mockImplementation(() => {});
    p.standIn
      .answer('restore_session', true)
      .answer('os_platform', 'pc')
      .answer('load_library_session', { me: { userId: 1, name: 'A', tier: 0, source: '' }, games: [game('a')], calendar: [], offline: false, cachedAt: 0 })
      .answer('install_defaults', { installDir: '/home/u/Games', pathSeparator: '/' })
      .answer('scan_installs', [])
      .answer('saves_recovery_pending', [])
      .answer('check_update', noUpdate('installer'));
    const boot = await import('../src/boot.js');
    await boot.boot();
    await settle();
    expect(p.standIn.argsOf('check_update')).toHaveLength(checks);
    expect(dialogs()).toEqual([]);
  });
});
