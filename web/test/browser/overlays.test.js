import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, openHarness, screenshot } from './browser.js';

// Counts the document's keydown listeners, so a test can see that a closed overlay
// left none behind.
function countKeydownListeners() {
  window.keydownListeners = 0;
  const add = Document.prototype.addEventListener;
  const remove = Document.prototype.removeEventListener;
  Document.prototype.addEventListener = function (type, ...rest) {
    if (type === 'keydown') window.keydownListeners += 1;
    return add.call(this, type, ...rest);
  };
  Document.prototype.removeEventListener = function (type, ...rest) {
    if (type === 'keydown') window.keydownListeners -= 1;
    return remove.call(this, type, ...rest);
  };
}

// A picture drawn for the lightbox: no file needed.
const PICTURE =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
      '<stop offset="0" stop-color="#7c5cff"/><stop offset="1" stop-color="#d65db1"/></linearGradient></defs>' +
      '<rect width="640" height="400" fill="url(#g)"/><circle cx="320" cy="200" r="90" fill="#f0c668"/></svg>',
  );

const overlays = (page) =>
  page.evaluate(() =>
    [...document.body.children]
      .filter((el) => el.matches('.modal-overlay, .lightbox'))
      .map((el) => `${el.className}:${el.querySelector('h3')?.textContent ?? 'image'}`),
  );

// Opens a confirmation dialog whose answers collect in window.answers.
const openConfirm = (page, title, text, options) =>
  page.evaluate(
    ([t, x, o]) => {
      window.answers ??= [];
      vmq.confirmDialog(t, x, o).then((answer) => window.answers.push(answer));
    },
    [title, text, options],
  );
const answers = (page) => page.evaluate(() => window.answers);

let browser;
let page;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

describe('with the page clock', () => {
  beforeAll(async () => {
    page = await openHarness(browser, { clock: true, initScript: countKeydownListeners });
  });
  afterAll(async () => {
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('shows a modal on the next frame, keeps it for a click inside, and removes it 160 ms after a backdrop click', async () => {
    await page.evaluate(() => vmq.openModal('Tom & "Jerry"', vmq.html`<p class="muted">Body <b>markup</b></p>`));
    const dialog = page.getByRole('dialog', { name: 'Tom & "Jerry"' });
    await expect(dialog.locator('h3').textContent()).resolves.toBe('Tom & "Jerry"');
    await expect(dialog.locator('.modal-body b').textContent()).resolves.toBe('markup');
    await expect(dialog.getAttribute('aria-modal')).resolves.toBe('true');
    const overlay = page.locator('.modal-overlay');
    await expect(overlay.getAttribute('class')).resolves.toBe('modal-overlay');
    await page.clock.runFor(20);
    await expect(overlay.getAttribute('class')).resolves.toBe('modal-overlay show');
    // The close button has the focus and the accessible name "Close".
    await expect(page.evaluate(() => document.activeElement.getAttribute('aria-label'))).resolves.toBe('Close');
    await expect(page.evaluate(() => window.keydownListeners)).resolves.toBe(1);

    await dialog.locator('.modal-body').click();
    await page.clock.runFor(500);
    await expect(overlays(page)).resolves.toHaveLength(1);

    await overlay.click({ position: { x: 5, y: 5 } });
    await expect(overlay.getAttribute('class')).resolves.toBe('modal-overlay');
    await expect(page.evaluate(() => window.keydownListeners)).resolves.toBe(0);
    await page.clock.runFor(159);
    await expect(overlays(page)).resolves.toHaveLength(1);
    await page.clock.runFor(1);
    await expect(overlays(page)).resolves.toEqual([]);
  });

  it('closes a modal with its close button and with Escape', async () => {
    await page.evaluate(() => vmq.openModal('One', ''));
    await page.getByRole('button', { name: 'Close' }).click();
    await page.evaluate(() => vmq.showNotice('Two', 'text'));
    await page.keyboard.press('Escape');
    await page.clock.runFor(200);
    await expect(overlays(page)).resolves.toEqual([]);
    await expect(page.evaluate(() => window.keydownListeners)).resolves.toBe(0);
  });

  it('lays a notice over an open confirmation; one Escape closes both and the dialog answers false', async () => {
    await page.evaluate(() => {
      window.answers = [];
    });
    await openConfirm(page, 'Uninstall Eve?', 'This permanently deletes the downloaded game files from your disk.', {
      confirmLabel: 'Uninstall',
      danger: true,
    });
    await page.evaluate(() => vmq.showNotice('Verify failed', 'game is not installed'));
    await page.clock.runFor(20);
    await expect(overlays(page)).resolves.toEqual(['modal-overlay show:Uninstall Eve?', 'modal-overlay show:Verify failed']);
    await screenshot(page, 'overlays-notice-over-confirm');
    await page.keyboard.press('Escape');
    await page.clock.runFor(160);
    await expect(overlays(page)).resolves.toEqual([]);
    await expect(answers(page)).resolves.toEqual([false]);
  });

  it('shows the lightbox above every modal; any click on it, the image included, closes it', async () => {
    await page.evaluate(() => vmq.showNotice('Behind', 'a notice under the picture'));
    await page.evaluate((src) => vmq.openLightbox(src), PICTURE);
    await page.clock.runFor(20);
    const zIndex = (selector) => page.locator(selector).evaluate((el) => getComputedStyle(el).zIndex);
    await expect(zIndex('.lightbox')).resolves.toBe('1000');
    await expect(zIndex('.modal-overlay')).resolves.toBe('900');
    // The image lies on top at the window's centre.
    await expect(page.evaluate(() => document.elementFromPoint(640, 400).tagName)).resolves.toBe('IMG');
    await screenshot(page, 'overlays-lightbox');
    await page.locator('.lightbox img').click();
    await page.clock.runFor(160);
    await expect(overlays(page)).resolves.toEqual(['modal-overlay show:Behind']);
    await page.evaluate((src) => vmq.openLightbox(src), PICTURE);
    await page.keyboard.press('Escape');
    await page.clock.runFor(160);
    await expect(overlays(page)).resolves.toEqual([]);
  });
});

describe('confirmation dialog', () => {
  beforeAll(async () => {
    page = await openHarness(browser);
  });
  // Each test starts once the last one's dialog has faded out.
  afterEach(() => page.waitForFunction(() => !document.querySelector('.modal-overlay')));
  afterAll(async () => {
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('has the escaped title and text, Cancel then the confirm button, and the danger look when asked', async () => {
    await page.evaluate(() => {
      window.answers = [];
    });
    await openConfirm(page, 'Delete <b>this</b> backup?', 'This removes only the selected backup, not your current saves.', {
      confirmLabel: 'Delete & go',
      danger: true,
    });
    const dialog = page.getByRole('dialog');
    await expect(dialog.getAttribute('class')).resolves.toBe('modal modal-sm');
    await expect(dialog.locator('h3').textContent()).resolves.toBe('Delete <b>this</b> backup?');
    await expect(dialog.locator('.modal-close').count()).resolves.toBe(0);
    const buttons = dialog.locator('.modal-foot button');
    await expect(buttons.evaluateAll((els) => els.map((b) => [b.textContent, b.className]))).resolves.toEqual([
      ['Cancel', 'btn-ghost'],
      ['Delete & go', 'btn-primary btn-danger-solid'],
    ]);
    await page.waitForFunction(() => document.querySelector('.modal-overlay.show'));
    const confirm = buttons.nth(1);
    await expect(confirm.evaluate((b) => getComputedStyle(b).backgroundColor)).resolves.toBe('rgb(231, 76, 60)');
    await screenshot(page, 'overlays-confirm-danger');
    await confirm.click();
    await expect(answers(page)).resolves.toEqual([true]);
  });

  it.each([
    ['Cancel', (p) => p.getByRole('button', { name: 'Cancel' }).click()],
    ['the backdrop', (p) => p.locator('.modal-overlay').click({ position: { x: 5, y: 5 } })],
    ['Escape', (p) => p.keyboard.press('Escape')],
  ])('answers false on %s, once, whatever follows', async (_, dismiss) => {
    await page.evaluate(() => {
      window.answers = [];
    });
    await openConfirm(page, 'Clear cache?', 'Resets launcher-tracked state (installed list, filters).', { confirmLabel: 'Clear' });
    const confirm = page.getByRole('button', { name: 'Clear' });
    await dismiss(page);
    await confirm.evaluate((b) => b.click());
    await page.waitForFunction(() => !document.querySelector('.modal-overlay'));
    await expect(answers(page)).resolves.toEqual([false]);
  });

  it('labels the confirm button "Confirm" without a label and uses the plain look', async () => {
    await openConfirm(page, 'Recover interrupted restore?', 'Return every save folder to its state before the interrupted restore.');
    const confirm = page.getByRole('button', { name: 'Confirm' });
    await expect(confirm.getAttribute('class')).resolves.toBe('btn-primary');
    await page.keyboard.press('Escape');
  });
});

describe('focus and keyboard', () => {
  beforeAll(async () => {
    page = await openHarness(browser);
    await page.evaluate(() => {
      document.querySelector('#app').innerHTML = '<button id="opener">Uninstall</button><button id="other">Other</button>';
    });
  });
  afterAll(async () => {
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.textContent);

  it('starts on Cancel, keeps Tab inside the dialog, and hands the focus back when it closes', async () => {
    await page.evaluate(() => {
      window.answers = [];
      document.querySelector('#opener').addEventListener('click', () =>
        vmq.confirmDialog('Uninstall Eve?', 'This permanently deletes the downloaded game files from your disk.', {
          confirmLabel: 'Uninstall',
          danger: true,
        }).then((a) => window.answers.push(a)),
      );
    });
    await page.focus('#opener');
    await page.keyboard.press('Enter');
    await expect(focused()).resolves.toBe('Cancel');
    await page.keyboard.press('Tab');
    await expect(focused()).resolves.toBe('Uninstall');
    await page.keyboard.press('Tab');
    await expect(focused()).resolves.toBe('Cancel');
    await page.keyboard.press('Shift+Tab');
    await expect(focused()).resolves.toBe('Uninstall');
    await page.keyboard.press('Enter');
    await expect(answers(page)).resolves.toEqual([true]);
    await expect(focused()).resolves.toBe('opener');
  });

  it('Enter right after opening cancels', async () => {
    await page.evaluate(() => {
      window.answers = [];
    });
    await page.focus('#opener');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await expect(answers(page)).resolves.toEqual([false]);
    await expect(focused()).resolves.toBe('opener');
  });

  it('hands the focus back down a stack of overlays', async () => {
    await page.focus('#other');
    await page.evaluate(() => vmq.showNotice('First', 'one'));
    await page.evaluate(() => vmq.openModal('Second', vmq.html`<input id="field">`));
    await page.focus('#field');
    await page.getByRole('dialog', { name: 'Second' }).getByRole('button', { name: 'Close' }).click();
    await expect(page.evaluate(() => document.activeElement.closest('[role=dialog]').getAttribute('aria-label'))).resolves.toBe(
      'First',
    );
    await page.keyboard.press('Escape');
    await expect(focused()).resolves.toBe('other');
  });
});

describe('motion', () => {
  it('fades overlays over 0.16 s, and not at all with reduced motion, still removing them 160 ms later', async () => {
    for (const [reducedMotion, duration] of [
      ['no-preference', '0.16s'],
      ['reduce', '0s'],
    ]) {
      const p = await openHarness(browser, { reducedMotion, clock: true });
      await p.evaluate(() => vmq.showNotice('Up to date', "You're running the latest launcher version."));
      await p.clock.runFor(20);
      const overlay = p.locator('.modal-overlay');
      await expect(overlay.evaluate((el) => getComputedStyle(el).transitionDuration)).resolves.toBe(duration);
      await expect(overlay.evaluate((el) => [getComputedStyle(el).position, getComputedStyle(el).backgroundColor])).resolves.toEqual([
        'fixed',
        'rgba(8, 7, 14, 0.62)',
      ]);
      if (reducedMotion === 'no-preference') await screenshot(p, 'overlays-notice');
      await p.keyboard.press('Escape');
      await p.clock.runFor(159);
      await expect(overlay.count()).resolves.toBe(1);
      await p.clock.runFor(1);
      await expect(overlay.count()).resolves.toBe(0);
      await p.context().close();
    }
  });
});
