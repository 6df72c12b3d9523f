import { describe, expect, it } from 'vitest';
import { screenshot } from './browser.js';
import { bootedSuite, commandsOf } from './booted.js';

const GB = 1024 ** 3;
const MB = 1024 ** 2;
const art = (slug) => `https://art.example/${slug}.svg`;
const me = { userId: 1001, name: 'Demo Player', tier: 9, source: 'patreon' };
const base = { distribution: 'archive', platform: 'pc', platforms: { pc: true }, completed: true, requiredTier: 0, unlocked: true };
const games = [
  { ...base, slug: 'moonlit-letters', title: 'Moonlit Letters', version: '1.5.0', versionsNewestFirst: ['1.5.0', '1.4.0'], cover: art('moonlit-letters') },
  { ...base, slug: 'quiet-harbor', title: 'Quiet Harbor', version: '1.0.2', versionsNewestFirst: ['1.0.2', '1.0.1'], cover: art('quiet-harbor') },
  { ...base, slug: 'lantern-road', title: 'Lantern Road', version: '0.3', versionsNewestFirst: ['0.3', '0.2'] },
  { ...base, slug: 'ember-court', title: 'Ember Court', version: '2.1', cover: art('ember-court') },
  { ...base, slug: 'salt-and-stars', title: 'Salt and Stars', version: '1.1', cover: art('salt-and-stars') },
  { ...base, slug: 'velvet-hours', title: 'Velvet Hours', version: '3.2', cover: art('velvet-hours') },
  { ...base, slug: 'paper-comets', title: 'Paper Comets', version: '0.7.1', versionsNewestFirst: ['0.7.1', '0.7.0'], requiredTier: 14, unlocked: false, cover: art('paper-comets') },
];
const records = [
  ['moonlit-letters', '1.4.0'],
  ['quiet-harbor', '1.0.1'],
  ['lantern-road', '0.2'],
  ['paper-comets', '0.7.0'],
].map(([slug, version]) => ({ slug, platform: 'pc', installPath: `/home/demo/Games/${slug}/pc`, version }));
const HOUR = 3600;
const T0 = 1_772_400_000;
const backup = (n, fields) => ({ id: `${String(n).padStart(39, '0')}-${String(n).padStart(10, '0')}`, createdAt: T0 - n * HOUR, version: '1.4.0', bytes: 0, kind: 'manual', ...fields });
const saves = {
  supported: true,
  roots: ['/home/demo/.renpy/MoonlitLetters-1690000000', '/home/demo/Games/moonlit-letters/pc/game/saves'],
  automatic: true,
  backups: [
    backup(1, { bytes: 48 * MB, kind: 'pre-restore' }),
    backup(26, { bytes: 47 * MB, kind: 'automatic', version: '1.3.2' }),
    backup(90, { bytes: 1.2 * GB, kind: 'manual', version: '1.3.0' }),
  ],
  recoveryPending: false,
};
const noUpdate = { updateAvailable: false, version: '', notes: '', mode: 'installer', downloadUrl: '' };

// The pages signed in with the catalogue above; every install waits until the test
// lets it end, and the save store and the update check answer as `data` says.
function signedIn(standIn, data) {
  if (data.autoupdate !== undefined) localStorage.setItem('vmq_autoupdate', data.autoupdate);
  if (data.storage) for (const [key, value] of Object.entries(data.storage)) localStorage.setItem(key, value);
  window.installs = new Map();
  standIn
    .answer('restore_session', true)
    .answer('os_platform', 'pc')
    .answer('install_defaults', { installDir: '/home/demo/Games', pathSeparator: '/' })
    .answer('scan_installs', data.records)
    .answer('saves_recovery_pending', data.recovery ?? [])
    .answer('load_library_session', { me: data.me, games: data.games, calendar: [], offline: Boolean(data.offline), cachedAt: 0 })
    .answer('check_update', data.update)
    .answer('perform_update', null)
    .answer('cancel_install', null)
    .answer('discard_partial', null)
    .answer('saves_info', data.saves)
    .answer('saves_action', null)
    .answer('logout', null)
    .answer('install_game', ({ slug }) => new Promise((resolve, reject) => window.installs.set(slug, { resolve, reject })));
}

const suite = bootedSuite();
let page;

const data = { me, games, records, saves, update: noUpdate };
const open = async (fields = {}, options = {}) => {
  page = await suite.open(signedIn, { ...data, ...fields }, options);
  await page.waitForSelector('.app-shell');
};
const nav = async (id) => {
  await page.locator(`.nav-item[data-nav="${id}"]`).click();
  await page.waitForSelector('.tab-view');
};
const style = (locator, property) => locator.evaluate((el, p) => getComputedStyle(el)[p], property);
const texts = (selector) => page.locator(selector).allTextContents();
// Lets images of the view load before a picture is taken.
const imagesLoaded = () =>
  page.evaluate(() =>
    Promise.all(
      [...document.querySelectorAll('img, [style*="url"]')].map(
        (el) =>
          new Promise((resolve) => {
            const img = new Image();
            img.onload = img.onerror = resolve;
            img.src = el.tagName === 'IMG' ? el.src : getComputedStyle(el).backgroundImage.slice(5, -2);
          }),
      ),
    ),
  );

describe('the updates view', () => {
  it.each([1280, 700])('at %i px lists the updatable installs and queues them', async (width) => {
    await open({}, { width, height: 820 });
    await nav('updates');
    await imagesLoaded();
    await screenshot(page, `updates-${width}`);
    await expect(texts('.update-row .update-title')).resolves.toEqual(['Moonlit Letters', 'Quiet Harbor', 'Lantern Road']);
    await expect(texts('.update-versions')).resolves.toEqual(['v1.4.0 → v1.5.0', 'v1.0.1 → v1.0.2', 'v0.2 → v0.3']);
    const thumb = await page.locator('.update-thumb').first().boundingBox();
    expect([thumb.width, thumb.height]).toEqual([48, 64]);
    await expect(page.locator('#nav-badge-updates').textContent()).resolves.toBe('3');

    await page.locator('.update-row').nth(1).getByRole('button', { name: 'Update' }).click();
    await expect(texts('.update-row .update-title')).resolves.toEqual(['Moonlit Letters', 'Lantern Road']);
    await page.locator('#update-all-btn').click();
    await expect(page.locator('.empty-state h3').textContent()).resolves.toBe("Everything's up to date");
    await expect(commandsOf(page, 'install_game')).resolves.toEqual([
      { slug: 'quiet-harbor', platform: 'pc', installDir: '/home/demo/Games/quiet-harbor/pc' },
    ]);
    await expect(page.locator('#nav-badge-downloads').textContent()).resolves.toBe('3');
    if (width === 1280) await screenshot(page, 'updates-empty');
  });

  it('offline says only to reconnect', async () => {
    await open({ offline: true });
    await nav('updates');
    await expect(page.locator('.tab-view > p.muted').textContent()).resolves.toBe('Reconnect to check for game updates.');
    await expect(page.locator('.tab-view button').count()).resolves.toBe(0);
    await screenshot(page, 'updates-offline');
  });
});

describe('the downloads view', () => {
  it('shows running, queued, paused and failed rows with live progress, and acts on real clicks', async () => {
    await open({}, { clock: true, height: 760 });
    await nav('downloads');
    await expect(page.locator('.empty-state h3').textContent()).resolves.toBe('No active downloads');
    await screenshot(page, 'downloads-empty');

    // The page's timers stand still; the stand-in answers in microtasks, which have
    // run by the time each evaluation returns.
    await page.evaluate(() => window.vmq.store.enqueue('velvet-hours'));
    await page.evaluate(() => window.installs.get('velvet-hours').reject('Not enough free space on /home (needs 2.1 GB).'));
    // The failure is told over the view, naming the game.
    await expect(page.locator('.modal h3').textContent()).resolves.toBe("Couldn't install Velvet Hours");
    await page.locator('.modal .modal-close').click();
    await page.evaluate(() => {
      const { store } = window.vmq;
      for (const slug of ['moonlit-letters', 'ember-court', 'salt-and-stars', 'lantern-road']) store.enqueue(slug);
      store.pause('salt-and-stars');
    });
    const emit = (fields) =>
      page.evaluate(
        (f) => window.standIn.emit('install-transfer', { attemptId: '1', phase: 'downloading', platform: 'pc', slug: 'moonlit-letters', ...f }),
        { transferTotal: 900 * MB, ...fields },
      );
    await emit({ phase: 'backing-up', transferred: 0 });
    await expect(page.locator('.dl-label').first().textContent()).resolves.toBe('Backing up saves');
    await emit({ transferred: 0 });
    await page.clock.runFor(2000);
    await emit({ transferred: 24 * MB });
    // An update's figure counts from its first total: here one whose every file changes.
    for (const done of [0, 312 * MB]) {
      await page.evaluate(
        (p) => window.standIn.emit('install-progress', { slug: 'moonlit-letters', platform: 'pc', label: 'Downloading…', ...p }),
        { done, total: 780 * MB },
      );
    }
    await imagesLoaded();
    await screenshot(page, 'downloads-rows');

    const rows = () =>
      page.locator('.dl-row').evaluateAll((list) =>
        list.map((row) => [row.querySelector('.dl-title').textContent, row.querySelector('.dl-label, .dl-error')?.textContent, [...row.querySelectorAll('button')].map((b) => b.textContent).join(' ')]),
      );
    await expect(rows()).resolves.toEqual([
      ['Moonlit Letters', 'Downloading · 12 MB/s · 2m download remaining · 40% · 312 MB / 780 MB', 'Pause Cancel'],
      ['Ember Court', 'Queued', 'Cancel'],
      ['Lantern Road', 'Queued', 'Cancel'],
      ['Salt and Stars', 'Paused', 'Resume Cancel'],
      ['Velvet Hours', 'Not enough free space on /home (needs 2.1 GB).', 'Retry Dismiss'],
    ]);
    await expect(style(page.locator('.install-bar-progress-inner'), 'width')).resolves.not.toBe('0px');
    await expect(page.locator('.install-bar-progress-inner').getAttribute('style')).resolves.toBe('width: 40%;');
    await expect(style(page.locator('.dl-error'), 'color')).resolves.toBe('rgb(255, 179, 167)');
    const thumb = await page.locator('.dl-thumb').first().boundingBox();
    expect([thumb.width, Math.round(thumb.height)]).toEqual([56, 75]);

    const row = (title) => page.locator('.dl-row', { hasText: title });
    await row('Moonlit Letters').getByRole('button', { name: 'Pause' }).click();
    await page.evaluate(() => window.installs.get('moonlit-letters').reject('cancelled'));
    await row('Velvet Hours').getByRole('button', { name: 'Dismiss' }).click();
    await row('Lantern Road').getByRole('button', { name: 'Cancel' }).click();
    await expect(rows()).resolves.toEqual([
      ['Ember Court', 'Preparing', 'Pause Cancel'],
      ['Salt and Stars', 'Paused', 'Resume Cancel'],
      ['Moonlit Letters', 'Paused', 'Resume Cancel'],
    ]);
    await row('Moonlit Letters').getByRole('button', { name: 'Resume' }).click();
    await expect(rows()).resolves.toEqual([
      ['Ember Court', 'Preparing', 'Pause Cancel'],
      ['Moonlit Letters', 'Queued', 'Cancel'],
      ['Salt and Stars', 'Paused', 'Resume Cancel'],
    ]);
    await expect(commandsOf(page, 'cancel_install')).resolves.toEqual([
      { slug: 'salt-and-stars', platform: 'pc' },
      { slug: 'moonlit-letters', platform: 'pc' },
      { slug: 'lantern-road', platform: 'pc' },
    ]);
  });

  it('wraps its actions at 700 px', async () => {
    await open({}, { width: 700, height: 760 });
    await page.evaluate(() => ['moonlit-letters', 'ember-court'].forEach((slug) => window.vmq.store.enqueue(slug)));
    await nav('downloads');
    await imagesLoaded();
    await screenshot(page, 'downloads-700');
    const button = await page.locator('.dl-row-actions button').first().boundingBox();
    expect(button.height).toBeGreaterThanOrEqual(40);
  });
});

describe('settings', () => {
  it.each([1280, 700])('at %i px', async (width) => {
    await open({ autoupdate: '0', storage: { vmq_hide_spoilers: '0' } }, { width, height: 1100 });
    await nav('settings');
    await expect(page.locator('#app-version').textContent()).resolves.toBe('v0.8.17');
    await expect(page.locator('#install-dir').textContent()).resolves.toBe('/home/demo/Games');
    await screenshot(page, `settings-${width}`);
    const path = await page.locator('#install-dir').boundingBox();
    expect(path.height).toBeGreaterThan(30);
  });

  it('draws each checkbox as a switch that slides and writes its setting', async () => {
    await open({ autoupdate: '0' });
    await nav('settings');
    const toggle = page.locator('#autoupdate-toggle');
    const box = await toggle.boundingBox();
    expect([box.width, box.height]).toEqual([38, 22]);
    await expect(style(toggle, 'backgroundColor')).resolves.toBe('rgba(255, 255, 255, 0.12)');
    await page.getByText('Check for updates on launch').click();
    await expect(toggle.isChecked()).resolves.toBe(true);
    await expect(page.evaluate(() => localStorage.getItem('vmq_autoupdate'))).resolves.toBe('1');
    await expect(style(toggle, 'backgroundColor')).resolves.toBe('rgb(142, 121, 223)');
    await expect(toggle.evaluate((el) => getComputedStyle(el, '::before').transform)).resolves.toBe('matrix(1, 0, 0, 1, 16, 0)');

    await page.locator('#spoilers-toggle').focus();
    await page.keyboard.press('Space');
    await expect(page.evaluate(() => [document.body.classList.contains('spoilers-hidden'), localStorage.getItem('vmq_hide_spoilers')])).resolves.toEqual([true, '1']);
    await expect(style(page.locator('#spoilers-toggle'), 'boxShadow')).resolves.toBe('rgba(122, 104, 245, 0.3) 0px 0px 0px 3px');
  });

  it('"Clear cache" asks, then clears only the launcher-tracked keys', async () => {
    await open({ storage: { vmq_installed_slugs: '[]', vmq_filter_sort: 'title', vmq_pair_code: 'K7QX-2M', vmq_install_dir: '/data/games' } });
    await nav('settings');
    // The launcher's own texts, word for word.
    await expect(page.locator('.settings-row', { has: page.locator('#clear-cache-btn') }).locator('.muted').textContent()).resolves.toBe(
      'Resets launcher-tracked state. Does not delete game files.',
    );
    await page.getByRole('button', { name: 'Clear cache' }).click();
    await expect(page.getByRole('dialog', { name: 'Clear cache?' }).locator('.modal-body').textContent()).resolves.toBe(
      'Resets launcher-tracked state (installed list, filters). Your downloaded game files are NOT deleted.',
    );
    await screenshot(page, 'settings-clear-cache');
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await expect(page.getByRole('dialog', { name: 'Cache cleared' }).locator('.modal-body').textContent()).resolves.toBe('Launcher-tracked state has been reset.');
    await expect(page.evaluate(() => Object.keys(localStorage).sort())).resolves.toEqual(['vmq_install_dir', 'vmq_pair_code']);
  });

  it('offline: "Check now" waits for the connection', async () => {
    await open({ offline: true });
    await nav('settings');
    const button = page.locator('#check-update-btn');
    await expect([await button.textContent(), await button.isDisabled()]).toEqual(['Reconnect to check', true]);
    await expect(style(button, 'cursor')).resolves.toBe('not-allowed');
  });
});

describe('the save backup panel', () => {
  const panelOf = () => page.locator('.backup-panel').last();
  const [DIM, SUCCESS, DANGER] = ['rgb(171, 162, 188)', 'rgb(95, 212, 150)', 'rgb(231, 76, 60)'];

  it('shows folders and backups, and a refusal in the message line', async () => {
    await open({}, { height: 900 });
    await page.evaluate(() => window.vmq.openSaveBackups('moonlit-letters', 'pc', 'Moonlit Letters'));
    await expect(panelOf().locator('h4').allTextContents()).resolves.toEqual(['Protected save folders', 'Backups · 1.3 GB']);
    await screenshot(page, 'save-backups');

    await page.evaluate(() => {
      window.held = window.standIn.hold('saves_action');
    });
    await panelOf().getByRole('button', { name: 'Back up now' }).click();
    const message = panelOf().locator('.backup-message');
    await expect(message.textContent()).resolves.toBe('Backing up saves…');
    await expect(style(message, 'color')).resolves.toBe(DIM);
    await expect(panelOf().locator('button:enabled, input:enabled').count()).resolves.toBe(0);
    await page.evaluate(() => window.held.reject('Saves changed during backup. Close the game and retry.'));
    await expect(message.textContent()).resolves.toBe('Saves changed during backup. Close the game and retry.');
    await expect(style(message, 'color')).resolves.toBe(DANGER);
    await screenshot(page, 'save-backups-refused');

    await panelOf().locator('.backup-row').first().getByRole('button', { name: 'Restore' }).click();
    await expect(page.getByRole('dialog', { name: 'Restore saved progress?' }).isVisible()).resolves.toBe(true);
    await screenshot(page, 'save-backups-restore-confirm');
    await page.getByRole('button', { name: 'Restore', exact: true }).last().click();
    await expect(message.textContent()).resolves.toBe('Saves restored.');
    await expect(style(message, 'color')).resolves.toBe(SUCCESS);
    await panelOf().getByRole('button', { name: 'Back up now' }).click();
    await expect(message.textContent()).resolves.toBe('Backup created and verified.');
    await expect(style(message, 'color')).resolves.toBe(SUCCESS);
    await expect(commandsOf(page, 'saves_action')).resolves.toEqual([
      { slug: 'moonlit-letters', platform: 'pc', action: 'backup' },
      { slug: 'moonlit-letters', platform: 'pc', action: 'restore', backupId: saves.backups[0].id },
      { slug: 'moonlit-letters', platform: 'pc', action: 'backup' },
    ]);
  });

  // The folder chooser (a native dialog), a confirmation and the redraw that follows
  // each action all take the focus away; it comes back inside the dialog, on the
  // control that was used, so the next Tab stays in the dialog.
  it('gives the focus back inside the dialog after the folder chooser and a confirmation', async () => {
    await open({}, { height: 900 });
    await page.evaluate(() => window.vmq.openSaveBackups('moonlit-letters', 'pc', 'Moonlit Letters'));
    await panelOf().locator('h4').first().waitFor();
    const reads = () => commandsOf(page, 'saves_info').then((calls) => calls.length);
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        return [(el.closest('label') ?? el).textContent, el.closest('[role="dialog"]')?.getAttribute('aria-label') ?? null];
      });
    const settled = async (count) => {
      await page.waitForFunction((n) => window.standIn.calls.filter((c) => c.cmd === 'saves_info').length === n, count);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    };
    for (const chosen of ['/home/demo/Saves/extra', null]) {
      await page.evaluate((folder) => window.standIn.answer('plugin:dialog|open', folder), chosen);
      const before = await reads();
      await panelOf().getByRole('button', { name: 'Add save folder' }).focus();
      await page.keyboard.press('Enter');
      await settled(before + 1);
      await expect(focused()).resolves.toEqual(['Add save folder', 'Moonlit Letters — Save backups']);
      await page.keyboard.press('Tab');
      await expect(focused()).resolves.toEqual([' Back up before updates', 'Moonlit Letters — Save backups']);
    }
    const before = await reads();
    await panelOf().locator('.backup-row').first().getByRole('button', { name: 'Restore' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await expect(focused()).resolves.toEqual(['Restore', 'Restore saved progress?']);
    await page.keyboard.press('Enter');
    await settled(before + 1);
    await expect(focused()).resolves.toEqual(['Restore', 'Moonlit Letters — Save backups']);
    await expect(page.evaluate(() => document.activeElement.dataset.restore)).resolves.toBe(saves.backups[0].id);
    await expect(commandsOf(page, 'plugin:dialog|open')).resolves.toHaveLength(2);
  });

  it('opens from the game page for the game and the current platform', async () => {
    await open();
    await page.evaluate(() => window.standIn.answer('get_reviews', { summary: { avg: 0, ratingCount: 0, reviewCount: 0 } }).answer('launch_targets', []));
    await page.locator('.nav-item[data-nav="browse"]').click();
    await page.locator('.cv[data-slug="moonlit-letters"] .cv-art').click();
    await page.getByRole('button', { name: 'Save backups' }).click();
    const dialog = page.getByRole('dialog', { name: 'Moonlit Letters — Save backups' });
    await expect(dialog.locator('h4').first().textContent()).resolves.toBe('Protected save folders');
    await expect(commandsOf(page, 'saves_info')).resolves.toEqual([{ slug: 'moonlit-letters', platform: 'pc' }]);
  });

  it('opens at start for an interrupted restore, with only the recovery enabled', async () => {
    await open({ recovery: [{ slug: 'moonlit-letters', platform: 'pc' }], saves: { ...saves, recoveryPending: true } }, { height: 900 });
    const dialog = page.getByRole('dialog', { name: 'Moonlit Letters — Save backups' });
    await expect(dialog.locator('.dl-error').textContent()).resolves.toBe('A restore was interrupted. Recover before playing or updating this game.');
    await expect(panelOf().locator('button:enabled, input:enabled').allTextContents()).resolves.toEqual(['Recover interrupted restore']);
    await screenshot(page, 'save-backups-recovery');
    await page.evaluate((recovered) => window.standIn.answer('saves_info', recovered), saves);
    await panelOf().getByRole('button', { name: 'Recover interrupted restore' }).click();
    await page.getByRole('button', { name: 'Recover', exact: true }).click();
    await expect(panelOf().locator('.backup-message').textContent()).resolves.toBe('Recovery completed.');
    await expect(panelOf().locator('.dl-error').count()).resolves.toBe(0);
    await expect(commandsOf(page, 'saves_action')).resolves.toEqual([{ slug: 'moonlit-letters', platform: 'pc', action: 'recover' }]);
  });

  it('on Android shows only why it cannot', async () => {
    await open({ saves: { supported: false, roots: [], automatic: false, backups: [], recoveryPending: false } }, { width: 700, height: 700 });
    await page.evaluate(() => window.vmq.openSaveBackups('moonlit-letters', 'android', 'Moonlit Letters'));
    await expect(panelOf().textContent()).resolves.toBe(
      'Android saves need game-side export support. This launcher cannot back up another app’s private saves.',
    );
    await screenshot(page, 'save-backups-android-700');
  });
});

describe("the launcher's own update", () => {
  const release = { updateAvailable: true, version: '0.9.0', notes: 'Faster installs with resumable downloads.\nSave backups before every update.\nFixed the queue after a cancel.', downloadUrl: 'https://velmora.example/launcher-0.9.0.tar.gz' };

  it.each([
    [1380, 880, '.sidebar-brand'],
    [700, 800, '.mobile-topbar'],
  ])('at %i px wide the banner takes its own row: the shell and the view move down below it', async (width, height, top) => {
    await open({ update: { ...release, mode: 'portable' } }, { width, height });
    await nav('settings');
    const banner = await page.locator('#vmq-update-banner').boundingBox();
    expect(banner.y).toBe(0);
    const tops = async () => Promise.all([top, '.tab-header h2'].map((s) => page.locator(s).boundingBox().then((box) => box.y)));
    const withBanner = await tops();
    for (const y of withBanner) expect(y).toBeGreaterThanOrEqual(banner.height);
    const bottomBar = await page.locator(width === 700 ? '.sidebar' : '.main-area').boundingBox();
    expect(bottomBar.y + bottomBar.height).toBe(height);
    await screenshot(page, `launcher-update-banner-settings-${width}`);
    // Dismissed, its row is gone and everything moves up by its height.
    await page.getByRole('button', { name: 'Dismiss' }).click();
    expect(await tops()).toEqual(withBanner.map((y) => y - banner.height));
  });

  it('a portable copy gets the banner at start, above every modal', async () => {
    await open({ update: { ...release, mode: 'portable' } });
    await expect(page.locator('#vmq-update-msg').textContent()).resolves.toBe('Launcher v0.9.0 is available.');
    await page.evaluate(() => window.vmq.showNotice('Verify failed', 'game is not installed'));
    await screenshot(page, 'launcher-update-banner');
    await expect(style(page.locator('#vmq-update-banner'), 'zIndex')).resolves.toBe('9999');
    await page.locator('#vmq-update-dl').click();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([{ url: release.downloadUrl }]);
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await expect(page.locator('#vmq-update-banner').count()).resolves.toBe(0);
  });

  it('without a download the banner links to the download hub, opened in the browser; "Check now" says the release is there', async () => {
    await open({ update: { ...release, mode: 'portable', downloadUrl: '' } });
    const link = page.locator('#vmq-update-msg a');
    const hub = await link.getAttribute('href');
    expect(hub).toMatch(/^https?:\/\/[^/]+\/#download-hub$/);
    await expect(page.locator('#vmq-update-msg').textContent()).resolves.toBe(`Launcher v0.9.0 is available. Get it at ${hub}.`);
    await expect(page.locator('#vmq-update-dl').count()).resolves.toBe(0);
    await screenshot(page, 'launcher-update-banner-link');
    const address = page.url();
    // By the keyboard and by the pointer alike, the browser opens it; the window stays.
    await link.focus();
    await page.keyboard.press('Enter');
    await link.click();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([{ url: hub }, { url: hub }]);
    expect(page.url()).toBe(address);
    expect(page.context().pages()).toHaveLength(1);

    await nav('settings');
    await page.locator('#check-update-btn').click();
    await expect(page.getByRole('dialog', { name: 'Update available' }).locator('.modal-body').textContent()).resolves.toBe(
      'Launcher v0.9.0 is available.',
    );
    await expect(page.locator('#vmq-update-banner').count()).resolves.toBe(1);
  });

  it('an installed copy asks, updates under a notice that Escape leaves, and says "Up to date" when nothing newer was installed', async () => {
    await open({ update: { ...release, mode: 'installer' } });
    const prompt = page.getByRole('dialog', { name: 'Update available' });
    await expect(prompt.locator('.update-notes').textContent()).resolves.toBe(release.notes);
    await expect(style(prompt.locator('.update-notes'), 'whiteSpace')).resolves.toBe('pre-wrap');
    await screenshot(page, 'launcher-update-prompt');
    await page.evaluate(() => {
      window.held = window.standIn.hold('perform_update');
    });
    await page.getByRole('button', { name: 'Update & restart' }).click();
    await page.evaluate(() => window.held.arrived);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await expect(page.getByRole('dialog', { name: 'Updating…' }).isVisible()).resolves.toBe(true);
    await screenshot(page, 'launcher-updating');
    await page.evaluate(() => window.held.resolve(null));
    await expect(page.getByRole('dialog', { name: 'Up to date' }).locator('.modal-body').textContent()).resolves.toBe(
      "You're running the latest launcher version.",
    );
    await page.waitForFunction(() => !document.querySelector('.update-modal'));
  });
});
