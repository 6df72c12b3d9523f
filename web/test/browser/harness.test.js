import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchChromium, openHarness } from './browser.js';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(dir, join(entry.parentPath, entry.name)));
}

// Names only the stand-in's scripting has; minifying keeps property names.
const STAND_IN_MARKS = ['argsOf', 'listenerCount', 'schemeBases'];
const carriesStandIn = (dir) =>
  filesUnder(dir).some((file) => STAND_IN_MARKS.some((mark) => readFileSync(join(dir, file), 'utf8').includes(mark)));

describe('builds', () => {
  let releaseDir;
  beforeAll(async () => {
    releaseDir = mkdtempSync(join(tmpdir(), 'vmq-release-pages-'));
    await build({ root: web, configFile: resolve(web, 'vite.config.js'), logLevel: 'warn', build: { outDir: releaseDir } });
  });
  afterAll(() => rmSync(releaseDir, { recursive: true, force: true }));

  it('release pages are the nine embedded files, without the stand-in', () => {
    expect(filesUnder(releaseDir).map((f) => f.replace(/-[\w-]{8}\./, '-#.')).sort()).toEqual([
      'assets/available-#.js',
      'assets/index-#.css',
      'assets/index-#.js',
      'assets/live2d-loader-#.js',
      'assets/manifest-#.js',
      'assets/mascot-#.png',
      'assets/model-catalog-#.js',
      'index.html',
      'live2dcubismcore.min.js',
    ]);
    const start = readFileSync(join(releaseDir, 'index.html'), 'utf8');
    // The Live2D core is a classic script that runs before the main module.
    expect(start).toMatch(/<script\s+src="\/live2dcubismcore\.min\.js"><\/script>\s*<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>\s*<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/);
    expect(carriesStandIn(releaseDir)).toBe(false);
  });

  it('loads the sprite modules on demand from the main module, and the loader takes its names from it', () => {
    const assets = readdirSync(join(releaseDir, 'assets'));
    const named = (prefix) => assets.find((f) => f.startsWith(`${prefix}-`) && f.endsWith('.js'));
    const main = readFileSync(join(releaseDir, 'assets', named('index')), 'utf8');
    for (const module of ['manifest', 'available', 'live2d-loader']) expect(main).toContain(`import("./${named(module)}")`);
    expect(main).not.toMatch(/^import/);
    const loader = readFileSync(join(releaseDir, 'assets', named('live2d-loader')), 'utf8');
    expect(loader).toContain(`import("./${named('model-catalog')}")`);
    expect(loader).toMatch(new RegExp(`^import\\{[^}]*\\}from"\\./${named('index').replace('.', '\\.')}"`));
    // The core is our own runtime, built from its source.
    expect(readFileSync(join(releaseDir, 'live2dcubismcore.min.js'), 'utf8')).toContain('Live2DCubismCore');
  });

  it('the harness build carries it (so the check above can see it)', () => {
    expect(carriesStandIn(inject('harnessDir'))).toBe(true);
  });
});

describe('the store over the stand-in, in chromium', () => {
  let browser;
  let page;
  beforeAll(async () => {
    browser = await launchChromium();
    page = await openHarness(browser, { clock: true });
  });
  afterAll(async () => {
    expect(page.errors).toEqual([]);
    await browser?.close();
  });

  it('labels transfer progress from events timed by the page clock', async () => {
    await page.evaluate(async () => {
      standIn
        .answer('install_defaults', { installDir: '/home/eve/VelmoraGames', pathSeparator: '/' })
        .answer('scan_installs', []);
      window.install = standIn.hold('install_game');
      window.progressSeen = [];
      vmq.store.onProgress((slug) => window.progressSeen.push(slug));
      await vmq.store.hydrate([{ slug: 'eves', title: 'Eve', version: '1.0', versionsNewestFirst: ['1.0'], unlocked: true }]);
    });
    // The store subscribes to the events without waiting; let the subscriptions answer.
    await page.waitForFunction(() => standIn.listenerCount('install-transfer') === 1);
    const transfer = (transferred) =>
      page.evaluate((t) => {
        standIn.emit('install-transfer', {
          attemptId: '1',
          phase: 'downloading',
          platform: 'pc',
          slug: 'eves',
          transferTotal: 12 * 1048576,
          transferred: t,
        });
      }, transferred);

    await page.evaluate(() => vmq.store.enqueue('eves'));
    await expect(page.evaluate(() => window.install.arrived)).resolves.toEqual({
      slug: 'eves',
      platform: 'pc',
      installDir: `/home/eve/VelmoraGames/eves/pc`,
    });
    await transfer(0);
    await page.clock.runFor(400);
    await transfer(1048576);
    const label = () => page.evaluate(() => vmq.store.get('eves').progressLabel);
    await expect(label()).resolves.toBe('Downloading');
    await page.clock.runFor(600);
    await transfer(2 * 1048576);
    await expect(label()).resolves.toBe('Downloading · 2 MB/s · 5s download remaining');
    await expect(page.evaluate(() => window.progressSeen)).resolves.toEqual(['eves', 'eves', 'eves']);

    // The views' progress elements of that slug are found in chromium too.
    const found = await page.evaluate(() => {
      const root = document.querySelector('#app');
      root.innerHTML = vmq.html`<div data-prog="${`eve"s`}"></div><div data-prog="eve"></div>`;
      return vmq.withData(root, 'prog', `eve"s`).length;
    });
    expect(found).toBe(1);

    await page.evaluate(() => window.install.resolve('1.0'));
    await page.waitForFunction(() => vmq.store.get('eves').status === 'installed');
  });
});

describe("the launcher's content-security policy, in chromium", () => {
  let browser;
  afterAll(() => browser?.close());

  it('serves the pages under it, and refuses injected inline script, handlers, eval and foreign scripts', async () => {
    browser = await launchChromium();
    const page = await openHarness(browser);
    const result = await page.evaluate(async () => {
      const refused = [];
      document.addEventListener('securitypolicyviolation', (event) => refused.push(event.effectiveDirective));
      window.ran = [];
      const inline = document.createElement('script');
      inline.textContent = 'window.ran.push("inline")';
      document.body.append(inline);
      document.body.insertAdjacentHTML('beforeend', '<img src="data:," onerror="window.ran.push(\'handler\')">');
      const foreign = await new Promise((resolve) => {
        const script = document.createElement('script');
        script.src = 'https://scripts.example/x.js';
        script.onload = () => resolve('loaded');
        script.onerror = () => resolve('refused');
        document.body.append(script);
      });
      const attempt = (run) => {
        try {
          return run();
        } catch (err) {
          return err.name;
        }
      };
      await new Promise((resolve) => setTimeout(resolve, 100));
      return {
        header: (await fetch(location.href)).headers.get('content-security-policy'),
        ran: window.ran,
        foreign,
        eval: attempt(() => globalThis['eval']('1 + 1')),
        newFunction: attempt(() => new Function('return 2')()),
        refused: [...new Set(refused)].sort(),
      };
    });
    expect(result).toEqual({
      header: inject('pagePolicy'),
      ran: [],
      foreign: 'refused',
      eval: 'EvalError',
      newFunction: 'EvalError',
      refused: ['script-src-attr', 'script-src-elem'],
    });
    // The policy is the launcher's: only the pages' own scripts, no inline ones.
    expect(result.header).toMatch(/(^|; )script-src 'self'(;|$)/);
    expect(result.header).toMatch(/(^|; )default-src 'none'(;|$)/);
  });
});
