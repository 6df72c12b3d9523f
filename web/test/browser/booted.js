// Opens the harness with the pages booting against a scenario: a function that
// scripts the stand-in back end in the page before the pages' first call, given
// the stand-in and the test's JSON data.
import { afterAll, afterEach, beforeAll, expect, inject } from 'vitest';
import { collectErrors, launchChromium } from './browser.js';

export const CLOCK_START = new Date('2026-03-02T12:00:00Z');

// Cover art for any address under https://art.example/, answered inside the browser.
function coverSvg(name) {
  let hue = 0;
  for (const char of name) hue = (hue * 31 + char.charCodeAt(0)) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="600"><defs><linearGradient id="g" x1="0" y1="0" x2="0.6" y2="1"><stop offset="0" stop-color="hsl(${hue},60%,58%)"/><stop offset="1" stop-color="hsl(${(hue + 50) % 360},55%,22%)"/></linearGradient></defs><rect width="400" height="600" fill="url(#g)"/><circle cx="290" cy="170" r="70" fill="hsla(${(hue + 180) % 360},80%,80%,.35)"/><path d="M0 470 Q120 380 230 450 T400 420 V600 H0Z" fill="hsla(${hue},40%,12%,.7)"/></svg>`;
}

export async function openBooted(
  browser,
  scenario,
  data = {},
  { width = 1280, height = 800, reducedMotion = 'reduce', clock = false, initScript } = {},
) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion });
  const page = await context.newPage();
  collectErrors(page);
  // `initScript` runs in the page before any of its own scripts.
  if (initScript) await page.addInitScript(initScript);
  await page.addInitScript({
    content: `window.vmqStandInSetup = (standIn) => (${scenario})(standIn, ${JSON.stringify(data)});`,
  });
  if (clock) {
    // Installed a minute early: on a loaded machine the installed clock runs on before
    // the pause, which may only move it forward.
    await page.clock.install({ time: new Date(CLOCK_START.getTime() - 60_000) });
    await page.clock.pauseAt(CLOCK_START);
  }
  await page.route('https://art.example/**', (route) =>
    route.fulfill({ contentType: 'image/svg+xml', body: coverSvg(new URL(route.request().url()).pathname) }),
  );
  await page.goto(`${inject('pagesUrl')}/test/browser/harness.html`);
  await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready');
  return page;
}

// The arguments of every call of one command since the page was opened.
export const commandsOf = (page, name) =>
  page.evaluate((n) => window.standIn.calls.filter((c) => c.cmd === n).map((c) => c.args), name);

// The set-up of a suite whose tests each boot a page: one chromium for the suite;
// `open` boots a page as openBooted does and makes it the test's page, which must
// have met no error when the test ends, and whose context closes then.
export function bootedSuite() {
  const suite = {
    browser: null,
    page: null,
    async open(scenario, data, options) {
      suite.page = await openBooted(suite.browser, scenario, data, options);
      return suite.page;
    },
  };
  beforeAll(async () => {
    suite.browser = await launchChromium();
  });
  afterAll(async () => {
    await suite.browser?.close();
  });
  afterEach(async () => {
    expect(suite.page.errors).toEqual([]);
    await suite.page.context().close();
  });
  return suite;
}
