import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, screenshot } from './browser.js';
import { CLOCK_START, commandsOf, openBooted } from './booted.js';
import { catalogue, picturesLoaded, routeEmotes, signedIn } from './catalogue.js';

const NOW = Math.floor(Date.now() / 1000);

let browser;
let page;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
afterEach(async () => {
  expect(page.errors).toEqual([]);
  await page.context().close();
});

// The shell up with the home view, an install running and a favourite.
async function boot(options = {}, data = catalogue(NOW)) {
  page = await openBooted(browser, signedIn, { ...data, favourites: ['velvet-hours'], lastPlayed: { 'quiet-harbor': Date.now() - 3600_000 } }, options);
  await routeEmotes(page);
  await page.waitForSelector('.home-scroll');
  await page.evaluate(() => {
    const { store } = window.vmq;
    window.seed('ember-court', { installing: true, progress: { done: 1288490189, total: 2791728742 } });
    store.emit();
  });
}

const shelfTitles = () => page.locator('.shelf h3').allTextContents();
const cardSlugs = () => page.locator('.main-area .cv[data-slug]').evaluateAll((cards) => cards.map((c) => c.dataset.slug));
const nav = (id) => page.locator(`.nav-item[data-nav="${id}"]`).click();

describe('home', () => {
  it.each([1280, 700])('at %i px wide', async (width) => {
    await boot({ width, height: 900 });
    await expect(shelfTitles()).resolves.toEqual([
      'Favourites 1',
      'Recently played 1',
      '✦ New releases 2',
      '↑ Updates ready 1',
      '▶ Installed 3',
      '🔒 Unlock more — higher tiers 2',
      '🗓 Coming soon 3',
      '✓ Available content 2',
    ]);
    await expect(page.locator('.hero-slide.active .hero-ribbon').textContent()).resolves.toBe('✦ JUST DROPPEDv1.5.0 · 3 days ago');
    await expect(page.locator('.hero-slide.active .hero-chip').allTextContents()).resolves.toEqual([
      'Chapter 5: the keeper\'s return',
      '14 new backgrounds',
      'Rewritten harbour scenes',
    ]);
    await expect(page.locator('.cv--soon').first().getAttribute('aria-label')).resolves.toBe('Upcoming: Paper Comets v0.8, in 2h, $9 tier');
    await picturesLoaded(page);
    await screenshot(page, `home-${width}`);
    await page.locator('.shelf').nth(4).evaluate((el) => el.scrollIntoView({ block: 'start' }));
    await picturesLoaded(page);
    await screenshot(page, `home-shelves-${width}`);
  });

  it('the hero rotates every 6 s on the page clock and a dot takes it elsewhere', async () => {
    await boot({ clock: true }, catalogue(Math.floor(CLOCK_START.getTime() / 1000)));
    const active = () => page.locator('.hero-dot').evaluateAll((dots) => dots.findIndex((d) => d.classList.contains('active')));
    const shownTitle = () => page.locator('.hero-slide.active .hero-title').textContent();
    await expect(active()).resolves.toBe(0);
    await page.clock.runFor(6000);
    await expect([await active(), await shownTitle()]).toEqual([1, 'Salt and Stars']);
    await page.clock.runFor(6000);
    await expect(active()).resolves.toBe(0);
    await page.locator('.hero-dot').nth(1).click();
    await page.clock.runFor(5000);
    await expect(active()).resolves.toBe(1);
    // Only the active slide is shown.
    await expect(page.locator('.hero-slide:not(.active)').first().evaluate((el) => getComputedStyle(el).opacity)).resolves.toBe('0');
    // Leaving home stops the rotation.
    await nav('calendar');
    await expect(page.evaluate(() => window.vmq.viewDrawers.size)).resolves.toBeGreaterThan(3);
  });

  it('"See all" and the coming-soon shelf lead to their views', async () => {
    await boot();
    await page.locator('.shelf-seeall[data-goto="calendar"]').click();
    await page.waitForSelector('.cal-list');
    await expect(page.locator('.nav-item.active').getAttribute('data-nav')).resolves.toBe('calendar');
  });
});

describe('library and browse', () => {
  it('the library lists this platform\'s installs and keeps a filter across store changes', async () => {
    await boot();
    await nav('library');
    await expect(page.locator('.tab-sub').textContent()).resolves.toBe('Games installed on this device · 4.');
    await expect(cardSlugs()).resolves.toEqual(['moonlit-letters', 'glass-garden', 'quiet-harbor', 'velvet-hours']);
    await page.selectOption('#f-sort', 'rated');
    await expect(cardSlugs()).resolves.toEqual(['velvet-hours', 'moonlit-letters', 'quiet-harbor', 'glass-garden']);
    await page.locator('.cv[data-slug="quiet-harbor"] [data-favourite]').click();
    await expect(page.locator('#f-sort').inputValue()).resolves.toBe('rated');
    await expect(cardSlugs()).resolves.toEqual(['velvet-hours', 'moonlit-letters', 'quiet-harbor', 'glass-garden']);
    await page.selectOption('#f-ntr', '3');
    await expect(page.locator('.empty-state h3').textContent()).resolves.toBe('No PC games installed yet');
    await page.selectOption('#f-ntr', 'all');
    await page.mouse.move(1200, 760);
    await picturesLoaded(page);
    await screenshot(page, 'library-1280');
  });

  it('browse groups the catalogue and regroups on a filter', async () => {
    await boot();
    await nav('browse');
    const headings = () => page.locator('.grid-heading').allTextContents();
    await expect(headings()).resolves.toEqual(['✦ New releases', 'In Development', 'Completed', 'Non-NTR']);
    await picturesLoaded(page);
    await screenshot(page, 'browse-1280');
    await page.selectOption('#f-status', 'done');
    await expect(headings()).resolves.toEqual(['✦ New releases', 'Everything else']);
    await page.selectOption('#f-tier', '24');
    await expect(headings()).resolves.toEqual([]);
    await expect(cardSlugs()).resolves.toEqual(['north-wind']);
    // The hostile cover address stays inside its url(): no red card.
    await expect(page.locator('.cv[data-slug="north-wind"] .cv-art-bg').evaluate((el) => getComputedStyle(el).backgroundColor)).resolves.toBe('rgba(0, 0, 0, 0)');
    await page.locator('.cv[data-slug="north-wind"] .cv-art').click();
    await page.waitForSelector('.detail-view');
    await page.locator('.detail-back').click();
    await page.waitForSelector('.filter-bar');
    await expect(page.locator('.nav-item.active').getAttribute('data-nav')).resolves.toBe('browse');
  });
});

describe('calendar', () => {
  it('lists the releases by day with their countdowns; a cover that fails shows the title', async () => {
    await boot();
    await nav('calendar');
    await page.waitForSelector('.cal-list');
    const rows = await page.locator('.cal-row').evaluateAll((list) =>
      list.map((r) => `${r.querySelector('.cal-title').textContent} | ${r.querySelector('.cal-sub').textContent} | ${r.querySelector('.cal-when').className.replace('cal-when ', '')}:${r.querySelector('.cal-when').textContent}`),
    );
    expect(rows).toEqual([
      'Salt and Stars | v1.1 · $4 | cal-when-past:Released',
      'Paper Comets | v0.8 · $9 | cal-when-today:Today',
      'Moonlit Letters | v1.6.0 · $24 | cal-when-today:Today',
      'Moonlit Letters | v1.6.0 · $4 · subject to change | cal-when:in 3d 4h',
      'Ember Court | v2.2 · $0 · subject to change | cal-when:in 9d 0h',
    ]);
    await expect(commandsOf(page, 'get_calendar')).resolves.toEqual([{}]);
    // The missing cover (nothing listens on port 9) falls back to the title on the slug colour.
    const fallback = page.locator('.cal-row').nth(2).locator('.cal-cover-fallback');
    await fallback.waitFor({ state: 'visible' });
    await expect(page.locator('.cal-row').nth(2).locator('img.cal-cover').isHidden()).resolves.toBe(true);
    await expect(page.locator('.cal-when-today').first().evaluate((el) => getComputedStyle(el).color)).resolves.toBe('rgb(255, 255, 255)');
    await picturesLoaded(page);
    await screenshot(page, 'calendar-1280');
  });

  it('a failed load says so, and the sidebar still works', async () => {
    await boot();
    await page.evaluate(() => window.standIn.fail('get_calendar', 'HTTP 503 Service Unavailable'));
    await nav('calendar');
    await page.waitForFunction(() => document.querySelector('.empty-msg')?.textContent === "Couldn't load the calendar. Try Refresh.");
    await nav('library');
    await page.waitForSelector('.tab-sub');
  });
});
