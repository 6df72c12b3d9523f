import { describe, expect, it } from 'vitest';
import { screenshot } from './browser.js';
import { bootedSuite, commandsOf } from './booted.js';

const DAY = 86400;
const NOW = Math.floor(Date.now() / 1000);
const art = (slug) => `https://art.example/${slug}.svg`;

const me = { userId: 1001, name: 'Demo Player', tier: 4, source: 'patreon' };
const base = { distribution: 'archive', platform: 'pc', platforms: { pc: true, mac: true }, completed: true, requiredTier: 0, unlocked: true };
// One game for every state a card can show; the install states follow from the records
// and from the marks the test sets once the shell is up.
const games = [
  { ...base, slug: 'moonlit-letters', title: 'Moonlit Letters', version: '1.5.0', versionsNewestFirst: ['1.5.0', '1.4.0'], cover: art('moonlit-letters'), releaseDate: NOW - 3 * DAY, isNtr: true, ntrLevel: 2, rating: { avg: 4.6, ratingCount: 31, reviewCount: 9 }, updatedAt: '2026-03-01T10:00:00Z' },
  { ...base, slug: 'quiet-harbor', title: 'Quiet Harbor', version: '1.0.2', versionsNewestFirst: ['1.0.2'], cover: art('quiet-harbor'), rating: { avg: 4, ratingCount: 1, reviewCount: 0 } },
  { ...base, slug: 'paper-comets', title: 'Paper Comets', version: '0.7.1', requiredTier: 9, unlocked: false, cover: art('paper-comets'), completed: false, platforms: { pc: true, android: true } },
  { ...base, slug: 'ember-court', title: 'Ember Court', version: '2.1', cover: art('ember-court') },
  { ...base, slug: 'lantern-road', title: 'Lantern Road', version: '0.3', completed: false, platforms: {} },
  { ...base, slug: 'glass-garden', title: 'Glass Garden', version: '1.8', versionsNewestFirst: ['2.0', '1.8'], olderRelease: true, pending: { version: '2.0', unlockTier: 14, unlocksAt: NOW + 5 * DAY }, cover: art('glass-garden') },
  { ...base, slug: 'salt-and-stars', title: 'Salt and Stars', version: '1.1', cover: art('salt-and-stars') },
  { ...base, slug: 'north-wind', title: 'North Wind', version: '1.0', versionsNewestFirst: ['1.0', '0.9'], requiredTier: 24, unlocked: false, cover: "https://art.example/north');background:red;('.svg" },
  { ...base, slug: 'velvet-hours', title: 'Velvet Hours', version: '3.2', cover: art('velvet-hours'), rating: { avg: 4.84, ratingCount: 112, reviewCount: 40 } },
];
const records = [
  ['moonlit-letters', '1.4.0'],
  ['quiet-harbor', '1.0.2'],
  ['glass-garden', '1.8'],
  ['north-wind', '0.9'],
].map(([slug, version]) => ({ slug, platform: 'pc', installPath: `/home/demo/Games/${slug}/pc`, version }));

function signedIn(standIn, { me, games, records, offline, spoilers, failLoad, holdRestore }) {
  if (spoilers) localStorage.setItem('vmq_hide_spoilers', '1');
  if (holdRestore) standIn.hold('restore_session');
  standIn
    .answer('restore_session', true)
    .answer('os_platform', 'pc')
    .answer('install_defaults', { installDir: '/home/demo/Games', pathSeparator: '/' })
    .answer('scan_installs', records)
    .answer('saves_recovery_pending', [])
    .answer('load_library_session', { me, games, calendar: [], offline: Boolean(offline), cachedAt: 0 });
  if (failLoad) standIn.fail('load_library_session', failLoad);
}

// A stand-in library view (the real one comes with the views): every card of the
// catalogue in a grid, bound like the views bind them, redrawn on every store change.
async function showLibrary(page) {
  await page.waitForSelector('.app-shell');
  await page.evaluate(() => {
    const { viewDrawers, cardHtml, bindCards, progressUpdater, store, onViewCleanup, navigateTo } = window.vmq;
    viewDrawers.set('library', (ma, list, account, ctx) => {
      const draw = () => {
        ma.innerHTML = `<div class="tab-view"><div class="tab-header"><h2>Library</h2><p class="tab-sub">Every state a game card can show.</p></div><div class="grid">${list.map(cardHtml).join('')}</div></div>`;
        bindCards(ma, list, account, ctx, 'library');
      };
      draw();
      onViewCleanup(store.subscribe(draw));
      onViewCleanup(store.onProgress(progressUpdater(ma)));
    });
    navigateTo('library');
    window.seed('quiet-harbor', { playing: true });
    window.seed('ember-court', { installing: true, progress: { done: 1288490189, total: 2791728742 } });
    // A queued install has its job, as enqueue makes it; the queue may start it.
    window.seed('salt-and-stars', { queued: true, job: { target: '/home/demo/Games/salt-and-stars/pc', version: '1.1' } });
    window.seed('velvet-hours', { paused: true });
    store.toggleFavourite('velvet-hours');
  });
  await page.waitForFunction(() => [...document.querySelectorAll('.cv-art-bg')].length === 9);
  // Covers are loaded before the picture is taken.
  await page.evaluate(() =>
    Promise.all(
      [...document.querySelectorAll('.cv-art-bg[style*="url"]')].map(
        (el) =>
          new Promise((resolve) => {
            const img = new Image();
            img.onload = img.onerror = resolve;
            img.src = getComputedStyle(el).backgroundImage.slice(5, -2);
          }),
      ),
    ),
  );
}

const suite = bootedSuite();
let page;

const data = { me, games, records };
const style = (selector, property) =>
  page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);
const cardIn = (slug) => page.locator(`.cv[data-slug="${slug}"]`);

describe('the shell with its cards', () => {
  it.each([1280, 1080, 700])('at %i px wide', async (width) => {
    page = await suite.open(signedIn, data, { width, height: 900 });
    await showLibrary(page);
    await screenshot(page, `shell-cards-${width}`);
    const layout = {
      topBar: await style('.mobile-topbar', 'display'),
      brand: await style('.sidebar-brand', 'display'),
      sidebarPosition: await style('.sidebar', 'position'),
      viewPadding: await style('.tab-view', 'paddingLeft'),
      rootFont: await page.evaluate(() => getComputedStyle(document.documentElement).fontSize),
      columns: await style('.grid', 'gridTemplateColumns').then((c) => c.split(' ').length),
    };
    const expected = {
      1280: { topBar: 'none', brand: 'flex', sidebarPosition: 'relative', viewPadding: '34px', rootFont: '14px', columns: 4 },
      1080: { topBar: 'none', brand: 'flex', sidebarPosition: 'relative', viewPadding: '24px', rootFont: '14px', columns: 3 },
      700: { topBar: 'flex', brand: 'none', sidebarPosition: 'absolute', viewPadding: '24px', rootFont: '15px', columns: 2 },
    };
    expect(layout).toEqual(expected[width]);
    if (width === 700) {
      const bar = await page.locator('.sidebar').boundingBox();
      expect([bar.y + bar.height, bar.height, bar.width]).toEqual([900, 58, 700]);
    } else {
      expect((await page.locator('.sidebar').boundingBox()).width).toBe(216);
    }
  });

  it('counts updates and downloads, hints at the locked games, and marks each card', async () => {
    page = await suite.open(signedIn, data);
    await showLibrary(page);
    const shell = await page.evaluate(() => ({
      updates: [document.querySelector('#nav-badge-updates').hidden, document.querySelector('#nav-badge-updates').textContent],
      downloads: [document.querySelector('#nav-badge-downloads').hidden, document.querySelector('#nav-badge-downloads').textContent],
      hint: document.querySelector('#upgrade-btn').textContent,
      tier: document.querySelector('#tier-chip').textContent,
      active: [...document.querySelectorAll('.nav-item.active')].map((el) => el.dataset.nav),
    }));
    expect(shell).toEqual({
      updates: [false, '1'],
      downloads: [false, '3'],
      hint: '🔒 2 games locked — upgrade →',
      tier: '$5 tier',
      active: ['library'],
    });
    const pills = await page.locator('.cv').evaluateAll((cards) =>
      cards.map((c) => [c.dataset.slug, c.querySelector('.pill').textContent, [...c.querySelectorAll('.cv-tr > :not(.cv-favourite), .cv-tl > *')].map((m) => m.textContent)]),
    );
    expect(pills).toEqual([
      ['moonlit-letters', '▶ Play', ['✦ NEW', '🔥🔥🔥', '↑ Update']],
      ['quiet-harbor', '■ Stop', ['● Running']],
      ['paper-comets', '⬆ $10', []],
      ['ember-court', 'Installing… ✕', []],
      ['lantern-road', 'Install', []],
      ['glass-garden', '▶ Play', ['🔒 Latest v2.0 · $15']],
      ['salt-and-stars', 'Queued ✕', []],
      ['north-wind', '▶ Play', ['⬆ $25']],
      ['velvet-hours', '▶ Resume', []],
    ]);
    await expect(cardIn('ember-court').locator('.cv-progress-label').textContent()).resolves.toBe('46% · 1.2 GB / 2.6 GB');
    // The hostile cover address stays inside its url(): the card gets no red background.
    await expect(cardIn('north-wind').locator('.cv-art-bg').evaluate((el) => getComputedStyle(el).backgroundColor)).resolves.toBe(
      'rgba(0, 0, 0, 0)',
    );
    // Gold marks what waits for a higher tier; the veil sits over a locked cover.
    await expect(style('.cv-veil-text b', 'color')).resolves.toBe('rgb(240, 198, 104)');
    await expect(cardIn('paper-comets').locator('.cv-art-bg').evaluate((el) => getComputedStyle(el).filter)).resolves.toBe(
      'brightness(0.4) saturate(0.65)',
    );
  });

  it('routes real clicks by what lies under the pointer', async () => {
    page = await suite.open(signedIn, data);
    await showLibrary(page);
    await cardIn('lantern-road').locator('[data-favourite]').click();
    await expect(cardIn('lantern-road').locator('[data-favourite]').getAttribute('aria-pressed')).resolves.toBe('true');
    await cardIn('paper-comets').locator('.pill').click();
    await cardIn('glass-garden').locator('[data-pending-upgrade]').click();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([
      { url: 'https://www.patreon.com/velmora' },
      { url: 'https://www.patreon.com/velmora' },
    ]);
    await page.evaluate(() => window.standIn.hold('install_game'));
    await cardIn('moonlit-letters').locator('[data-update]').click();
    // Queued behind the install that waited in the queue before it.
    await expect(
      page.evaluate(() => {
        const { store } = window.vmq;
        return [store.jobs.get(store.key('moonlit-letters'))?.target, store.queue.items];
      }),
    ).resolves.toEqual(['/home/demo/Games/moonlit-letters/pc', ['moonlit-letters|pc']]);
    await expect(commandsOf(page, 'install_game')).resolves.toEqual([
      { slug: 'salt-and-stars', platform: 'pc', installDir: '/home/demo/Games/salt-and-stars/pc' },
    ]);
    await expect(page.locator('.detail-title').count()).resolves.toBe(0);
    // The veil over a locked cover belongs to the card: it opens the game page, whose
    // back button returns to the library.
    await cardIn('paper-comets').locator('.cv-veil').click();
    await expect(page.locator('.detail-title').textContent()).resolves.toBe('Paper Comets');
    await expect(page.locator('.nav-item.active').count()).resolves.toBe(0);
    await page.locator('.detail-back').click();
    await page.waitForSelector('.tab-header h2');
    await expect(page.locator('.nav-item.active').getAttribute('data-nav')).resolves.toBe('library');
  });
});

describe('other screens', () => {
  it('the offline shell keeps room for its banner, and cards whose covers cannot load name their games', async () => {
    // Offline the site's covers do not load.
    const offlineGames = games.map((g) => ({ ...g, cover: g.cover?.replace('https://art.example/', 'http://127.0.0.1:9/art/') }));
    page = await suite.open(signedIn, { ...data, games: offlineGames, offline: true });
    await showLibrary(page);
    await page.waitForFunction(() => document.querySelectorAll('.cv-art--cover').length === 0);
    await expect(page.locator('.cv-title').evaluateAll((list) => list.filter((el) => el.checkVisibility()).length)).resolves.toBe(9);
    await expect(page.evaluate(() => document.body.className)).resolves.toBe('is-offline');
    await expect(style('.main-area', 'paddingBottom')).resolves.toBe('90px');
    await expect(page.locator('#offline-banner').textContent()).resolves.toBe(
      'Offline · Installed games whose files are whole can be played; installs and updates wait for the connectionRetry connection',
    );
    await expect(cardIn('lantern-road').locator('.pill').textContent()).resolves.toBe('Connect to install');
    await screenshot(page, 'shell-offline-1280');

    // A retry while the site is still down answers at once from the saved library; it
    // is seen to try, then says so, in the note that took no room until then.
    const banner = page.locator('#offline-banner');
    const before = await banner.boundingBox();
    await expect(banner.locator('.offline-note').isVisible()).resolves.toBe(false);
    await banner.getByRole('button').click();
    await expect(banner.getByRole('button').textContent()).resolves.toBe('Retrying…');
    await page.waitForFunction(() => document.querySelector('#offline-banner button').textContent === 'Retry connection');
    await expect(banner.getByRole('status').textContent()).resolves.toBe('Still offline: the site could not be reached.');
    expect((await banner.boundingBox()).width).toBeGreaterThan(before.width + 100);
    await screenshot(page, 'shell-offline-retried-1280');
  });

  it('the boot loader spins its mascot unless reduced motion is asked for', async () => {
    for (const reducedMotion of ['no-preference', 'reduce']) {
      page = await suite.open(signedIn, { ...data, holdRestore: true }, { reducedMotion });
      await page.waitForSelector('.boot-cat');
      const motion = await page.evaluate(() => [
        getComputedStyle(document.querySelector('.boot-cat')).animationName,
        getComputedStyle(document.querySelector('.boot-cat-wrap')).animationName,
      ]);
      expect(motion).toEqual(reducedMotion === 'reduce' ? ['none', 'none'] : ['bootSpin', 'bootPulse']);
      if (reducedMotion === 'reduce') {
        await page.waitForFunction(() => document.querySelector('.boot-cat').complete);
        await screenshot(page, 'boot-loader-1280');
      } else {
        expect(page.errors).toEqual([]);
        await page.context().close();
      }
    }
  });

  it('the failure screen says what failed', async () => {
    const text = 'Connection unavailable and no saved library for this platform. Connect once, then try again.';
    page = await suite.open(signedIn, { ...data, failLoad: text });
    await page.waitForSelector('.loader.error');
    await expect(page.locator('.loader.error p').textContent()).resolves.toBe(text);
    await screenshot(page, 'boot-failure-1280');
  });

  it('hidden spoilers blur the covers but not the logos, and every card names its game', async () => {
    page = await suite.open(signedIn, { ...data, spoilers: true });
    await showLibrary(page);
    await expect(style('.sidebar-logo-img', 'filter')).resolves.toBe('none');
    await expect(style('.cv-art-bg', 'filter')).resolves.toBe('blur(40px)');
    await expect(page.locator('.cv-title').evaluateAll((list) => list.filter((el) => el.checkVisibility()).length)).resolves.toBe(9);
    await screenshot(page, 'shell-cards-spoilers-hidden-1280');
  });
});
