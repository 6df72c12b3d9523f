// A catalogue of 20,000 games in chromium: the views draw their first cards at once
// and the rest as the member scrolls, their filters still reach every game, and a
// 10 MB title is drawn cut.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchChromium, openHarness } from './browser.js';

let browser;
let page;
beforeAll(async () => {
  browser = await launchChromium();
  page = await openHarness(browser);
  await page.evaluate(() => {
    const { store } = window.vmq;
    window.games = Array.from({ length: 20_000 }, (_, i) => ({
      slug: `game-${i}`,
      title: i === 0 ? 'T'.repeat(10 * 1024 * 1024) : `Game number ${i}`,
      version: '1.0',
      versionsNewestFirst: ['1.0'],
      platforms: { pc: true },
      // The last game alone needs the highest tier.
      requiredTier: i === 19_999 ? 24 : i % 3,
      unlocked: true,
      completed: true,
      displayOrder: i,
    }));
    store.setCatalog(window.games);
    for (const game of window.games) window.seed(game.slug, { record: { installPath: `/g/${game.slug}/pc`, version: '1.0' } });
    const app = document.querySelector('#app');
    app.style.cssText = 'height: 100vh; display: flex;';
    window.main = document.createElement('main');
    window.main.className = 'main-area';
    app.append(window.main);
  });
});
afterAll(async () => {
  expect(page.errors).toEqual([]);
  await browser?.close();
});

const cardCount = () => page.evaluate(() => window.main.querySelectorAll('.cv').length);

it.each(['renderLibrary', 'renderBrowse'])('%s: a first piece, more on scrolling, filters over every game', async (render) => {
  await page.evaluate(async (name) => {
    window.vmq[name](window.main, window.games, { userId: 1, source: '' }, { osFamily: 'pc', selectPlatform: () => {} });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }, render);
  const first = await cardCount();
  expect(first).toBeGreaterThan(0);
  expect(first).toBeLessThan(200);
  // The 10 MB title is drawn cut.
  const title = await page.evaluate(() => window.main.querySelector('.cv[data-slug="game-0"] .cv-title').textContent);
  expect(title).toBe(`${'T'.repeat(200)}…`);

  await page.evaluate(() => window.main.scrollTo(0, window.main.scrollHeight));
  await page.waitForFunction((n) => window.main.querySelectorAll('.cv').length > n, first);
  expect(await cardCount()).toBeLessThan(1000);

  await page.selectOption('#f-tier', '24');
  await expect(page.evaluate(() => [...window.main.querySelectorAll('.cv')].map((card) => card.dataset.slug))).resolves.toEqual(['game-19999']);
  await page.evaluate(() => window.vmq.leaveView());
});

it('renderHome: each shelf counts every game and draws a first piece, more as its row scrolls', async () => {
  await page.evaluate(async () => {
    window.vmq.renderHome(window.main, window.games, { userId: 1, source: '' }, { osFamily: 'pc', selectPlatform: () => {} });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  const installed = page.locator('.shelf', { hasText: '▶ Installed' });
  await expect(installed.locator('.shelf-count').textContent()).resolves.toBe('20000');
  const first = await installed.locator('.cv').count();
  expect(first).toBeGreaterThan(0);
  expect(first).toBeLessThan(200);
  await installed.locator('.shelf-row').evaluate((row) => row.scrollTo(row.scrollWidth, 0));
  await expect.poll(() => installed.locator('.cv').count()).toBeGreaterThan(first);
  await page.evaluate(() => window.vmq.leaveView());
});
