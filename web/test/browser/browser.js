// Debian's chromium (no browser download) driven by playwright-core, opened on the
// harness page; screenshots go to the build folder.
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { inject } from 'vitest';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const screenshotDir = process.env.VMQ_SCREENSHOT_DIR || resolve(web, '../build/page-screenshots');

const CLOCK_START = new Date('2025-06-01T12:00:00Z');
export const CLOCK_PAUSED = new Date('2025-06-01T12:01:00Z');

export function launchChromium() {
  return chromium.launch({ executablePath: process.env.VMQ_CHROMIUM || '/usr/bin/chromium' });
}

// The page's uncaught errors and whatever the content-security policy refused, which
// the tests expect to stay empty.
export function collectErrors(page) {
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(err));
  page.on('console', (message) => {
    if (message.type() === 'error' && message.text().includes('Content Security Policy')) {
      page.errors.push(new Error(message.text()));
    }
  });
}

// A fresh page on the harness. With `clock`, the page's timers, animation frames and
// clocks run only as the test moves them (page.clock).
// `initScript` runs in the page before any of its own scripts.
export async function openHarness(
  browser,
  { width = 1280, height = 800, reducedMotion = 'no-preference', clock = false, initScript } = {},
) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion });
  const page = await context.newPage();
  collectErrors(page);
  if (initScript) await page.addInitScript(initScript);
  if (clock) await page.clock.install({ time: CLOCK_START });
  await page.goto(`${inject('pagesUrl')}/test/browser/harness.html`);
  await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready');
  // From here on the page's time stands still until the test moves it.
  if (clock) await page.clock.pauseAt(CLOCK_PAUSED);
  return page;
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  // Fades and other transitions run on the page's real timeline, not on page.clock.
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
  await page.screenshot({ path });
  return path;
}
