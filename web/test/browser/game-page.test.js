import { describe, expect, it } from 'vitest';
import { screenshot } from './browser.js';
import { bootedSuite, commandsOf } from './booted.js';
import { catalogue, picturesLoaded, routeEmotes, signedIn } from './catalogue.js';

const NOW = Math.floor(Date.now() / 1000);

const suite = bootedSuite();
let page;

async function boot(options = {}, data = catalogue(NOW)) {
  page = await suite.open(signedIn, data, options);
  await routeEmotes(page);
  await page.waitForSelector('.home-scroll');
}

// Opens a game's page from its card in the library.
async function openGame(slug) {
  await page.locator('.nav-item[data-nav="browse"]').click();
  await page.locator(`.cv[data-slug="${slug}"] .cv-art`).click();
  await page.waitForSelector('.detail-view');
}

const style = (selector, property) => page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);
const scrollTo = (selector) => page.locator(selector).evaluate((el) => el.scrollIntoView({ block: 'start' }));

describe('the game page', () => {
  it('shows an installed game with an update waiting, its launch targets and its reviews', async () => {
    await boot();
    await openGame('moonlit-letters');
    await page.waitForSelector('.arch-select');
    await page.waitForSelector('.ov-num');
    await expect(page.locator('.detail-badges > *').allTextContents()).resolves.toEqual([
      '✦ NEW', 'Completed', 'PC', '✓ Tier met', 'NTR🔥🔥🔥', '↑ Update available',
    ]);
    await expect(page.locator('.detail-tagline').textContent()).resolves.toBe('Installed v1.4.0 · v1.5.0 available · PC');
    await expect(page.locator('.detail-upcoming').textContent()).resolves.toBe('⏳ Upcoming: v1.6.0 — $24 tier in 2h (subject to change)');
    await expect(page.locator('.pp-btn').evaluateAll((list) => list.map((b) => `${b.textContent}${b.disabled ? ' off' : ''}${b.classList.contains('active') ? ' *' : ''}`)))
      .resolves.toEqual(['PC *', 'Mac', 'Android off']);
    await expect(page.locator('.arch-select').inputValue()).resolves.toBe('MoonlitLetters.sh');
    await expect(page.locator('.install-path').textContent()).resolves.toBe('/home/demo/Games/moonlit-letters/pc');
    // The hero shows its banner, anchored near the top.
    await expect(style('.detail-hero', 'backgroundPositionY')).resolves.toBe('28%');
    await picturesLoaded(page);
    await screenshot(page, 'game-page-1280');

    await scrollTo('.detail-reviews');
    await picturesLoaded(page);
    await screenshot(page, 'game-page-reviews-1280');
  });

  // After a kill mid-update and a restart the back end lists the install with the
  // update it holds unfinished: the card and the page show it before Play is pressed.
  it('shows an update that did not finish as its own state, on the card and the page, resumed by the main action', async () => {
    const data = catalogue(NOW);
    data.records = data.records.map((record) =>
      record.slug === 'moonlit-letters' && record.platform === 'pc' ? { ...record, unfinishedUpdate: '1.5.0' } : record,
    );
    await boot({}, data);
    await page.evaluate(() => window.standIn.hold('install_game'));
    await page.locator('.nav-item[data-nav="browse"]').click();
    const card = page.locator('.cv[data-slug="moonlit-letters"]');
    await expect(card.locator('.cv-footer .pill').textContent()).resolves.toBe('⬆ Resume update');
    await expect(card.locator('.cv-update').count()).resolves.toBe(0);
    await expect(card.getAttribute('aria-label')).resolves.toBe('Moonlit Letters, open the game page to resume the update');
    await card.scrollIntoViewIfNeeded();
    await picturesLoaded(page);
    await screenshot(page, 'card-update-unfinished-1280');

    await card.locator('.cv-art').click();
    await page.waitForSelector('.detail-view');
    await expect(page.locator('.detail-badges > *').last().textContent()).resolves.toBe('⚠ Update unfinished');
    await expect(page.locator('.detail-tagline').textContent()).resolves.toBe('Installed v1.4.0 · Update to v1.5.0 did not finish · PC');
    await expect(page.locator('.detail-hero-actions button').allTextContents()).resolves.toEqual(['⬆ Resume update', 'Patch notes']);
    await expect(page.locator('.verify-btn').isEnabled()).resolves.toBe(true);
    await picturesLoaded(page);
    await screenshot(page, 'game-page-update-unfinished-1280');
    await page.locator('.detail-primary-btn').click();
    await expect(commandsOf(page, 'install_game')).resolves.toEqual([
      { slug: 'moonlit-letters', platform: 'pc', installDir: '/home/demo/Games/moonlit-letters/pc' },
    ]);
    await expect(commandsOf(page, 'launch_game')).resolves.toEqual([]);
  });

  it('keeps the keyboard in view: a ring on the review filters, the screenshots opened with Enter', async () => {
    await boot();
    await openGame('moonlit-letters');
    await page.waitForSelector('.rev-filt');
    // Reached by the keyboard, as a member tabs through the page.
    await page.locator('.rev-filt').first().focus();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    await expect(page.evaluate(() => document.activeElement.classList.contains('rev-filt'))).resolves.toBe(true);
    await expect(style('.rev-filt:focus', 'outlineStyle')).resolves.toBe('solid');
    await expect(style('.rev-filt:focus', 'outlineWidth')).resolves.toBe('2px');

    await page.locator('.media-thumb-btn').first().focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.lightbox.show');
    await page.keyboard.press('Escape');
    await expect(page.evaluate(() => document.activeElement.getAttribute('aria-label'))).resolves.toBe('Screenshot 1');
  });

  it('renders review texts safely: spoilers masked until focused, emotes as pictures, links opened outside', async () => {
    await boot();
    await openGame('moonlit-letters');
    await page.waitForSelector('.rev');
    const texts = page.locator('.rev-text');
    // The hostile review is text: no element of its own, its author escaped.
    await expect(page.locator('.rev').nth(2).locator('.rev-name').textContent()).resolves.toBe('<script>alert(1)</script>');
    await expect(texts.nth(2).evaluate((el) => [...el.querySelectorAll('*')].map((c) => c.className))).resolves.toEqual(['hx-spoiler', 'hx-spoiler']);
    const spoiler = texts.first().locator('.hx-spoiler');
    await expect(spoiler.evaluate((el) => getComputedStyle(el).color)).resolves.toBe('rgba(0, 0, 0, 0)');
    await spoiler.focus();
    await expect(spoiler.evaluate((el) => getComputedStyle(el).color)).resolves.toBe('rgb(238, 234, 245)');
    await expect(texts.first().locator('img.emote').evaluateAll((list) => list.map((img) => [img.alt, img.naturalWidth > 0])))
      .resolves.toEqual([[':Heart:', true], [':Heart:', true]]);
    const before = page.url();
    await texts.nth(1).locator('a').click();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([{ url: 'https://notes.example/moonlit.' }]);
    expect(page.url()).toBe(before);
    // A perspective with a trailing blank counts under its trimmed name, and then lists nothing.
    await page.selectOption('.rev-fpersp', 'All Perspectives');
    await expect(page.locator('.rev').count()).resolves.toBe(1);
    await expect(page.locator('.rev-count').textContent()).resolves.toBe('4 reviews');
  });

  it('leaves no broken picture where art fails to load: the card names its game, the screenshot keeps its place', async () => {
    const data = catalogue(NOW);
    const unreachable = (name) => `http://127.0.0.1:9/art/${name}.svg`;
    const bySlug = (slug) => data.games.find((g) => g.slug === slug);
    bySlug('quiet-harbor').cover = unreachable('quiet-harbor');
    bySlug('moonlit-letters').screenshots[1] = unreachable('shot-2');
    await boot({}, data);
    await page.locator('.nav-item[data-nav="browse"]').click();
    await page.waitForFunction(() => !document.querySelector('.cv[data-slug="quiet-harbor"] .cv-art--cover'));
    const titleShown = (slug) => page.locator(`.cv[data-slug="${slug}"] .cv-title`).isVisible();
    await expect(titleShown('quiet-harbor')).resolves.toBe(true);
    await expect(titleShown('moonlit-letters')).resolves.toBe(false);
    await picturesLoaded(page);
    await screenshot(page, 'browse-failed-cover-1280');

    await page.locator('.cv[data-slug="moonlit-letters"] .cv-art').click();
    await page.waitForSelector('.media-thumb.img-blank');
    await expect(
      page.locator('.media-thumb').evaluateAll((list) => list.map((el) => `${el.tagName} ${el.getAttribute('aria-label') ?? el.alt}`)),
    ).resolves.toEqual(['IMG Screenshot 1', 'SPAN Screenshot 2', 'IMG Screenshot 3']);
    const box = await page.locator('.media-thumb.img-blank').boundingBox();
    expect([box.width, box.height]).toEqual([160, 90]);
    await scrollTo('.detail-about');
    await picturesLoaded(page);
    await screenshot(page, 'game-page-failed-screenshot-1280');
  });

  it('while installing, the hero shows the progress in view, and cancelling asks first with the keyboard kept inside', async () => {
    await boot({ width: 1380, height: 880 });
    await page.evaluate(() => {
      window.held = window.standIn.hold('install_game');
    });
    await openGame('salt-and-stars');
    await page.locator('.detail-primary-btn').click();
    await page.evaluate(() => window.held.arrived);
    const transfer = (transferred) =>
      page.evaluate((t) => {
        const common = { slug: 'salt-and-stars', platform: 'pc' };
        window.standIn.emit('install-transfer', { ...common, attemptId: 'a1', phase: 'downloading', transferred: t, transferTotal: 50 * 1048576 });
        window.standIn.emit('install-progress', { ...common, done: t, total: 50 * 1048576, label: '' });
      }, transferred);
    await transfer(10 * 1048576);
    await page.waitForTimeout(600);
    await transfer(20 * 1048576);
    const label = page.locator('.detail-hero .detail-hero-progress-label');
    await expect(label.textContent()).resolves.toMatch(/^Downloading · \d+ MB\/s · \d+s download remaining · 40% · 20 MB \/ 50 MB$/);
    await expect(page.locator('.detail-hero .install-bar-progress-inner').evaluate((el) => el.style.width)).resolves.toBe('40%');
    const progress = await page.locator('.detail-hero-progress').boundingBox();
    expect(progress.y + progress.height).toBeLessThan(880);
    await picturesLoaded(page);
    await screenshot(page, 'game-page-installing-1380');

    await page.locator('.detail-primary-btn').click();
    const dialog = page.getByRole('dialog', { name: 'Cancel installing Salt and Stars?' });
    await expect(dialog.locator('.muted').textContent()).resolves.toBe('The files downloaded so far will be deleted. You can install the game again later.');
    const focused = () => page.evaluate(() => document.activeElement.textContent);
    await expect(focused()).resolves.toBe('Keep installing');
    await page.keyboard.press('Tab');
    await expect(focused()).resolves.toBe('Cancel install');
    await page.keyboard.press('Tab');
    await expect(focused()).resolves.toBe('Keep installing');
    await screenshot(page, 'game-page-cancel-confirm-1380');
    await page.keyboard.press('Escape');
    await expect(commandsOf(page, 'cancel_install')).resolves.toEqual([]);
    await expect(page.evaluate(() => document.activeElement.classList.contains('detail-primary-btn'))).resolves.toBe(true);

    await page.locator('.detail-primary-btn').click();
    await dialog.getByRole('button', { name: 'Cancel install' }).click();
    await expect(commandsOf(page, 'cancel_install')).resolves.toEqual([{ slug: 'salt-and-stars', platform: 'pc' }]);
  });

  it('keeps a hostile banner inside its url() and the page usable after a failed platform switch', async () => {
    await boot();
    await openGame('north-wind');
    await expect(page.locator('.detail-primary-btn').textContent()).resolves.toBe('⬆ Upgrade to $25');
    await expect(style('.detail-hero', 'backgroundColor')).resolves.toBe('rgb(18, 16, 24)');
    await page.evaluate(() =>
      window.standIn.fail('load_library_session', 'Connection unavailable and no saved library for this platform. Connect once, then try again.'),
    );
    await page.locator('.pp-btn[data-plat="mac"]').click();
    await expect(page.locator('.modal h3').textContent()).resolves.toBe("Couldn't switch platform");
    await page.locator('.modal-close').click();
    await expect(page.locator('.pp-btn.active').textContent()).resolves.toBe('PC');
    await page.locator('.detail-back').click();
    await page.waitForSelector('.filter-bar');
  });

  it('switches to another platform\'s catalogue and keeps the scroll position', async () => {
    await boot();
    await openGame('moonlit-letters');
    await page.waitForSelector('.ov-num');
    await page.locator('.main-area').evaluate((el) => (el.scrollTop = 60));
    await page.locator('.pp-btn[data-plat="mac"]').click();
    await page.waitForFunction(() => document.querySelector('.pp-btn.active')?.dataset.plat === 'mac');
    await page.waitForSelector('.ov-num');
    await expect(page.locator('.main-area').evaluate((el) => el.scrollTop)).resolves.toBe(60);
    await expect(page.locator('.detail-primary-btn').textContent()).resolves.toBe('📂 Reveal in folder');
    await expect(commandsOf(page, 'load_library_session')).resolves.toEqual([{ platform: 'pc' }, { platform: 'mac' }]);
  });

  it('at 700 px wide the body is one column and the buttons share the width', async () => {
    await boot({ width: 700, height: 900 });
    await openGame('glass-garden');
    await expect(style('.detail-body', 'flexDirection')).resolves.toBe('column');
    await expect(page.locator('.detail-pending-text').textContent()).resolves.toBe('Latest v2.0 unlocks in 5d 0h');
    await expect(style('.version-entry--locked', 'borderTopColor')).resolves.toBe('rgba(231, 180, 76, 0.4)');
    await picturesLoaded(page);
    await screenshot(page, 'game-page-700');
  });
});

describe('the rate prompt', () => {
  it('opens when a game exits, with the emote picker above the form', async () => {
    await boot();
    await page.evaluate(() => window.standIn.emit('game-exited', { slug: 'quiet-harbor', platform: 'pc' }));
    await page.waitForSelector('.rate-overlay.show');
    await expect(page.locator('.rate-modal h3').textContent()).resolves.toBe('Quiet Harbor');
    await expect(page.locator('.rate-vchip').textContent()).resolves.toBe('1.0.2');
    await page.locator('.star-btn[data-star="4"]').click();
    await expect(page.locator('.rate-hint').textContent()).resolves.toBe('Great');
    await page.locator('.rate-text').fill('Calm and kind. ');
    await page.locator('.rate-emote').click();
    const pop = page.locator('.emote-pop');
    await expect(pop.locator('.emote-search').evaluate((el) => el === document.activeElement)).resolves.toBe(true);
    // Above the form, and drawn upwards from 8 px above its button.
    const [popBox, buttonBox] = [await pop.boundingBox(), await page.locator('.rate-emote').boundingBox()];
    expect(Math.round(popBox.y + popBox.height)).toBe(Math.round(Math.max(8, buttonBox.y - 8)));
    const onTop = await page.evaluate(({ x, y }) => Boolean(document.elementFromPoint(x, y)?.closest('.emote-pop')), {
      x: popBox.x + popBox.width / 2,
      y: popBox.y + popBox.height / 2,
    });
    expect(onTop).toBe(true);
    await pop.locator('.emote-search').fill('he');
    await expect(pop.locator('.emote-pick').evaluateAll((list) => list.map((b) => b.dataset.name))).resolves.toEqual(['Heart']);
    await pop.locator('.emote-search').fill('');
    await picturesLoaded(page);
    await screenshot(page, 'rate-prompt-emotes-1280');
    await pop.locator('.emote-pick[data-name="Heart"]').click();
    await expect(page.locator('.rate-text').inputValue()).resolves.toBe('Calm and kind. :Heart:');

    // Escape closes the picker and the prompt together; the version is not offered again.
    await page.keyboard.press('Escape');
    await page.waitForSelector('.rate-overlay', { state: 'detached' });
    await expect(page.locator('.emote-pop').count()).resolves.toBe(0);
    await expect(page.evaluate(() => localStorage.getItem('vmq_rateskip:quiet-harbor@1.0.2'))).resolves.toBe('1');
    await page.evaluate(() => window.standIn.emit('game-exited', { slug: 'quiet-harbor', platform: 'pc' }));
    await expect(commandsOf(page, 'get_reviews')).resolves.toEqual([{ slug: 'quiet-harbor' }]);
  });

  it('keeps the keyboard inside, colours its status by how it ended, and hands the focus back', async () => {
    await boot();
    await openGame('quiet-harbor');
    await page.waitForSelector('.rev-rate');
    await page.locator('.rev-rate').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.rate-overlay.show');
    const focusInForm = () => page.evaluate(() => Boolean(document.activeElement?.closest('.rate-modal')));
    const status = page.locator('.rate-status');
    const danger = 'rgb(231, 76, 60)';

    await page.locator('.rate-save').focus();
    await page.keyboard.press('Tab');
    await expect(focusInForm()).resolves.toBe(true);
    await page.keyboard.press('Shift+Tab');
    await expect(page.evaluate(() => document.activeElement.className)).resolves.toBe('btn-primary rate-save');

    await page.locator('.rate-save').click();
    await expect(status.textContent()).resolves.toBe('Pick a star rating first.');
    await expect(style('.rate-status', 'color')).resolves.toBe(danger);
    await page.locator('.star-btn[data-star="4"]').click();
    await expect(status.textContent()).resolves.toBe('');

    await page.evaluate(() => window.standIn.fail('submit_review', 'Failed to submit review'));
    await page.locator('.rate-save').click();
    await expect(status.textContent()).resolves.toBe('Failed to submit review');
    await expect(style('.rate-status', 'color')).resolves.toBe(danger);

    await page.keyboard.press('Escape');
    await page.waitForSelector('.rate-overlay', { state: 'detached' });
    await expect(page.evaluate(() => document.activeElement.classList.contains('rev-rate'))).resolves.toBe(true);
  });

  it('from the game page: saving sends the review and reloads the section', async () => {
    await boot();
    await openGame('quiet-harbor');
    await page.waitForSelector('.rev-rate');
    await page.locator('.rev-rate').click();
    await page.locator('.star-btn[data-star="5"]').click();
    await page.locator('.rate-persp').selectOption('Mystery Perspective');
    await page.locator('.rate-save').click();
    await page.waitForSelector('.rate-overlay', { state: 'detached' });
    await expect(commandsOf(page, 'submit_review')).resolves.toEqual([
      { slug: 'quiet-harbor', version: '1.0.2', rating: 5, text: '', perspective: 'Mystery Perspective' },
    ]);
    await expect(commandsOf(page, 'get_reviews')).resolves.toHaveLength(2);
  });
});
