import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, screenshot } from './browser.js';
import { commandsOf, openBooted } from './booted.js';

// No stored session. A code given in the data waits in local storage from the first
// load on, as after an interrupted pairing; later loads find whatever is left.
function notPaired(standIn, { code }) {
  standIn.answer('restore_session', false).answer('pair_check', false);
  if (code && !sessionStorage.getItem('seeded')) {
    localStorage.setItem('vmq_pair_code', code);
    sessionStorage.setItem('seeded', '1');
  }
}

const PAGE = 'https://velmora.example/pair?code=K-7Q2';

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

const checks = () => commandsOf(page, 'pair_check');
const storedCode = () => page.evaluate(() => localStorage.getItem('vmq_pair_code'));
const screenOf = () =>
  page.evaluate(() => {
    if (document.querySelector('.login-wait')) return 'waiting';
    if (document.querySelector('#pair')) return `start: ${document.querySelector('#status').textContent}`;
    return 'other';
  });

describe('a pairing that waits', () => {
  it('resumes from the stored code without a new pairing, and checks it every 2 s, not before', async () => {
    page = await openBooted(browser, notPaired, { code: 'K-1' }, { clock: true });
    await expect(screenOf()).resolves.toBe('waiting');
    await page.clock.runFor(1999);
    await expect(checks()).resolves.toEqual([]);
    await page.clock.runFor(1);
    await expect(checks()).resolves.toEqual([{ code: 'K-1' }]);
    await page.clock.runFor(4000);
    await expect(checks()).resolves.toHaveLength(3);
    await expect(commandsOf(page, 'pair_begin')).resolves.toEqual([]);
  });

  it('checks at once on a deep link and when the window gains focus or becomes visible, beside the timer', async () => {
    page = await openBooted(browser, notPaired, { code: 'K-2' }, { clock: true });
    await page.evaluate(() => window.standIn.emit('pair-deep-link', null));
    await expect(checks()).resolves.toEqual([{ code: 'K-2' }]);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await expect(checks()).resolves.toHaveLength(3);
    // A hidden document wakes nothing.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await expect(checks()).resolves.toHaveLength(3);
    // The timer keeps its own beat.
    await page.clock.runFor(2000);
    await expect(checks()).resolves.toHaveLength(4);
  });

  it('keeps waiting through refused and failed checks', async () => {
    page = await openBooted(browser, notPaired, { code: 'K-3' }, { clock: true });
    await page.evaluate(() => window.standIn.fail('pair_check', 'HTTP 500'));
    await page.clock.runFor(6000);
    await expect(checks()).resolves.toHaveLength(3);
    await expect(screenOf()).resolves.toBe('waiting');
    await expect(storedCode()).resolves.toBe('K-3');
  });

  it('reopens the page; after a resume the address is empty, the opener refuses it and nothing shows', async () => {
    page = await openBooted(browser, notPaired, { code: 'K-4' }, { clock: true });
    await page.evaluate(() =>
      window.standIn.answer('plugin:opener|open_url', ({ url }) => {
        if (!/^https?:/.test(url)) throw `Not allowed to open url ${url}`;
        return null;
      }),
    );
    await page.getByRole('button', { name: 'Reopen page' }).click();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([{ url: '' }]);
    await expect(screenOf()).resolves.toBe('waiting');
    await expect(page.locator('.modal').count()).resolves.toBe(0);
  });

  it('finishes on success: stops everything, forgets the code and reloads', async () => {
    page = await openBooted(browser, notPaired, { code: 'K-5' }, { clock: true });
    await page.evaluate(() => window.standIn.answer('pair_check', true));
    const reloaded = page.waitForEvent('load');
    await page.evaluate(() => window.standIn.emit('pair-deep-link', null));
    await reloaded;
    await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready');
    await expect(storedCode()).resolves.toBeNull();
    await expect(screenOf()).resolves.toBe('start: ');
  });
});

describe('starting a pairing', () => {
  it('opens the pairing page and waits; Cancel stops it all and a reload starts over', async () => {
    page = await openBooted(browser, notPaired, {}, { clock: true });
    await expect(screenOf()).resolves.toBe('start: ');
    await page.evaluate(() => {
      window.held = window.standIn.hold('pair_begin');
    });
    const button = page.locator('#pair');
    await button.click();
    await expect(button.textContent()).resolves.toBe('Opening browser…');
    await expect(button.isDisabled()).resolves.toBe(true);
    await expect(button.evaluate((b) => [getComputedStyle(b).opacity, getComputedStyle(b).cursor])).resolves.toEqual([
      '0.45',
      'not-allowed',
    ]);
    await page.evaluate((url) => window.held.resolve(['K-7Q2', url]), PAGE);
    await page.waitForSelector('.login-wait');
    await expect(storedCode()).resolves.toBe('K-7Q2');
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([{ url: PAGE }]);
    await page.getByRole('button', { name: 'Reopen page' }).click();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([{ url: PAGE }, { url: PAGE }]);
    await expect(page.evaluate(() => window.standIn.listenerCount('pair-deep-link'))).resolves.toBe(1);

    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect(screenOf()).resolves.toBe('start: ');
    await expect(storedCode()).resolves.toBeNull();
    await expect(page.evaluate(() => window.standIn.listenerCount('pair-deep-link'))).resolves.toBe(0);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.clock.runFor(10000);
    await expect(checks()).resolves.toEqual([]);

    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready');
    await expect(screenOf()).resolves.toBe('start: ');
  });

  it('starts again without the last failure, and a Cancel while the start waits leads back to the start screen', async () => {
    page = await openBooted(browser, notPaired, {}, { clock: true });
    await page.evaluate(() => window.standIn.fail('pair_begin', 'HTTP status server error (503 Service Unavailable)'));
    await page.locator('#pair').click();
    await page.waitForSelector('.failure-detail');
    // The keyboard is back on the button that starts again, not left on the page.
    await expect(page.evaluate(() => document.activeElement.id)).resolves.toBe('pair');
    await page.evaluate(() => {
      window.held = window.standIn.hold('pair_begin');
    });
    await page.keyboard.press('Enter');
    await expect(page.locator('#pair').textContent()).resolves.toBe('Opening browser…');
    await expect(screenOf()).resolves.toBe('start: ');
    await expect(page.locator('.failure-detail').count()).resolves.toBe(0);

    await page.clock.runFor(1000);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect(screenOf()).resolves.toBe('start: ');
    await expect(page.locator('#pair').isEnabled()).resolves.toBe(true);
    await expect(page.evaluate(() => document.activeElement.id)).resolves.toBe('pair');
    // The site answers after all: the cancelled start opens nothing and keeps no code.
    await page.evaluate((url) => window.held.resolve(['K-9', url]), PAGE);
    await page.clock.runFor(5000);
    await expect(storedCode()).resolves.toBeNull();
    await expect(commandsOf(page, 'plugin:opener|open_url')).resolves.toEqual([]);
    await expect(screenOf()).resolves.toBe('start: ');
    await expect(checks()).resolves.toEqual([]);
  });

  it.each([
    ['the opener fails', (s) => s.answer('pair_begin', ['K-8', 'https://velmora.example/pair']).fail('plugin:opener|open_url', 'No browser is installed'), 'No browser is installed'],
    ['pair_begin fails', (s) => s.fail('pair_begin', 'HTTP 503 <Service Unavailable>'), 'HTTP 503 <Service Unavailable>'],
  ])('shows why when %s, and keeps no code', async (_, script, error) => {
    page = await openBooted(browser, notPaired, {});
    await page.evaluate(`void (${script})(window.standIn)`);
    await page.locator('#pair').click();
    await page.waitForFunction(() => document.querySelector('#status')?.textContent);
    await expect(screenOf()).resolves.toBe(`start: Couldn't start sign-in: ${error}`);
    await expect(storedCode()).resolves.toBeNull();
    await expect(page.locator('#pair').isDisabled()).resolves.toBe(false);
    await expect(page.locator('#status b').count()).resolves.toBe(0);
    await expect(page.locator('.failure-detail').count()).resolves.toBe(0);
  });

  it('reads a site that cannot be reached as a sentence, with the exact text beneath', async () => {
    const failure = 'error sending request for url (https://velmora.example/wp-json/vmq-launcher/v1/session/start)';
    page = await openBooted(browser, notPaired, {});
    await page.evaluate((text) => window.standIn.fail('pair_begin', text), failure);
    await page.locator('#pair').click();
    await page.waitForFunction(() => document.querySelector('#status')?.textContent);
    await expect(screenOf()).resolves.toBe(
      "start: Couldn't start sign-in: You seem to be offline, or the site can't be reached. Check your connection and try again.",
    );
    await expect(page.locator('.failure-detail').textContent()).resolves.toBe(failure);
  });
});

describe('screenshots of pairing', () => {
  it.each([1280, 1080, 700])('at %i px wide', async (width) => {
    page = await openBooted(browser, notPaired, {}, { width, height: 760 });
    await page.waitForSelector('#pair');
    await page.waitForFunction(() => document.querySelector('.login-cat').complete);
    await screenshot(page, `pairing-start-${width}`);
    await page.evaluate(() => window.standIn.answer('pair_begin', ['K-7Q2', 'https://velmora.example/pair']));
    await page.locator('#pair').click();
    await page.waitForSelector('.login-wait');
    await screenshot(page, `pairing-waiting-${width}`);
    if (width === 700) {
      // The narrow layout stacks the waiting actions and stretches them to at most 320 px.
      const sizes = await page
        .locator('.login-wait-actions button')
        .evaluateAll((buttons) => buttons.map((b) => [Math.round(b.getBoundingClientRect().width), b.getBoundingClientRect().height]));
      expect(sizes.map(([w]) => w)).toEqual([320, 320]);
      expect(sizes.every(([, h]) => h >= 46)).toBe(true);
    }
  });
});
