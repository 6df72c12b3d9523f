// The library, browse and home views with a catalogue of 20,000 games against the
// same views with 100 games, and a catalogue holding one 10 MB title against the same
// catalogue without it, in Debian's chromium (playwright-core) on the test build of
// the pages, served under the launcher's content-security policy.
//
//   node bench/views.mjs [ROUNDS]     (bench/views.sh sets it up)
//
// For each view: the time from handing the games to the view to the second
// animation frame after it (the first cards painted), the DOM nodes and the used
// JS heap after a garbage collection; medians of ROUNDS fresh pages. One line per
// comparison: "NAME: ratio=R ours=X peer=Y".
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../web');
const fromWeb = createRequire(join(web, 'package.json'));
const load = (name) => import(pathToFileURL(fromWeb.resolve(name)).href);
const { chromium } = (await load('playwright-core')).default;
const { build } = await load('vite');
const { pagePolicy } = await import(pathToFileURL(join(web, 'scripts/page-policy.mjs')).href);
const { serveFolder } = await import(pathToFileURL(join(web, 'test/browser/serve.js')).href);

const rounds = Number(process.argv[2] ?? 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const out = mkdtempSync(join(tmpdir(), 'vmq-views-bench-'));
try {
  await build({ root: web, configFile: join(web, 'vite.config.js'), mode: 'harness', logLevel: 'warn', build: { outDir: out } });
  const pages = readdirSync(out, { recursive: true })
    .filter((name) => name.endsWith('.html'))
    .map((name) => readFileSync(join(out, name), 'utf8'));
  const server = await serveFolder(out, { 'content-security-policy': pagePolicy({ pages, spriteSource: 'http://127.0.0.1:*' }) });
  const browser = await chromium.launch({ executablePath: process.env.VMQ_CHROMIUM || '/usr/bin/chromium' });
  try {
    // One fresh page: `count` games (every one installed for the library), one of
    // them titled with `titleBytes` letters when given; answers the view's figures.
    async function measure(view, count, titleBytes = 0) {
      const context = await browser.newContext({ viewport: { width: 1380, height: 880 } });
      const page = await context.newPage();
      await page.goto(`${server.url}/test/browser/harness.html`);
      await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready');
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      const ms = await page.evaluate(
        async ({ view, count, titleBytes }) => {
          const { store } = window.vmq;
          const now = Math.floor(Date.now() / 1000);
          const games = Array.from({ length: count }, (_, i) => ({
            slug: `game-${i}`,
            title: i === 0 && titleBytes > 0 ? 'T'.repeat(titleBytes) : `Game number ${i}`,
            version: '1.0',
            versionsNewestFirst: ['1.0'],
            platform: 'pc',
            platforms: { pc: true },
            requiredTier: i % 5,
            unlocked: true,
            completed: i % 3 === 0,
            isNtr: i % 4 === 0,
            ntrLevel: i % 4 === 0 ? 1 + (i % 3) : 0,
            rating: { avg: (i % 50) / 10, ratingCount: i % 7, reviewCount: 0 },
            releaseDate: now - (i % 400) * 86400,
            updatedAt: new Date((now - (i % 900) * 3600) * 1000).toISOString(),
            displayOrder: i,
          }));
          store.setCatalog(games);
          if (view === 'library') {
            for (const game of games) store.records.set(store.key(game.slug), { installPath: `/g/${game.slug}/pc`, version: '1.0' });
          }
          const app = document.querySelector('#app');
          app.style.height = '100vh';
          app.style.display = 'flex';
          const main = document.createElement('main');
          main.className = 'main-area';
          app.append(main);
          const me = { userId: 1, name: 'Bench', tier: 4, source: '' };
          const ctx = { osFamily: 'pc', selectPlatform: () => {} };
          const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
          const start = performance.now();
          if (view === 'library') window.vmq.renderLibrary(main, games, me, ctx);
          else if (view === 'home') window.vmq.renderHome(main, games, me, ctx);
          else window.vmq.renderBrowse(main, games, me, ctx);
          await frame();
          await frame();
          if (main.querySelector('.cv') === null) throw new Error('no card drawn');
          return performance.now() - start;
        },
        { view, count, titleBytes },
      );
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      const metric = (name) => metrics.find((m) => m.name === name).value;
      const figures = { ms, nodes: metric('Nodes'), heapMb: metric('JSHeapUsedSize') / 1048576 };
      await context.close();
      return figures;
    }

    async function medians(view, count, titleBytes) {
      const runs = [];
      for (let i = 0; i < rounds; i += 1) runs.push(await measure(view, count, titleBytes));
      return Object.fromEntries(Object.keys(runs[0]).map((key) => [key, median(runs.map((run) => run[key]))]));
    }

    const line = (name, ours, peer, unit) =>
      console.log(`${name}: ratio=${(ours / peer).toFixed(2)} ours=${ours.toFixed(1)}${unit} peer=${peer.toFixed(1)}${unit}`);
    for (const view of ['library', 'browse', 'home']) {
      const big = await medians(view, 20_000);
      const small = await medians(view, 100);
      line(`${view}-20000-vs-100-first-paint`, big.ms, small.ms, 'ms');
      line(`${view}-20000-vs-100-dom-nodes`, big.nodes, small.nodes, '');
      line(`${view}-20000-vs-100-js-heap`, big.heapMb, small.heapMb, 'MB');
    }
    const titled = await medians('browse', 100, 10 * 1024 * 1024);
    const plain = await medians('browse', 100);
    line('browse-10mb-title-vs-none-first-paint', titled.ms, plain.ms, 'ms');
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
