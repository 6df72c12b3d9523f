// The sprite viewer and the Live2D runtime in chromium: sprite files come from a
// loopback server that answers sprite addresses as the back end does; the pages run
// over the stand-in back end.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { openBooted } from './booted.js';
import { launchChromium, openHarness, screenshot } from './browser.js';
import { MANIFEST, QUAD_BOTTOM, QUAD_TOP, writeSpriteGame } from './sprite-fixtures.js';
import { serveSprites } from './sprite-server.js';

let browser;
let server;
let gameDir;

beforeAll(async () => {
  gameDir = mkdtempSync(join(tmpdir(), 'vmq-sprite-game-'));
  writeSpriteGame(gameDir);
  server = await serveSprites(new Map([['moon', gameDir]]));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  rmSync(gameDir, { recursive: true, force: true });
});

// Records every WebGL context the page makes and what the console says, before any
// script of the page runs.
function watchGraphics() {
  window.glCanvases = [];
  window.consoleLines = [];
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function watched(kind, ...rest) {
    const context = getContext.call(this, kind, ...rest);
    if (kind === 'webgl' && context && !window.glCanvases.includes(this)) window.glCanvases.push(this);
    return context;
  };
  for (const level of ['warn', 'error']) {
    const original = console[level];
    console[level] = (...args) => {
      window.consoleLines.push(`${level}: ${args.map(String).join(' ')}`);
      original.apply(console, args);
    };
  }
}

const GAMES = [
  { slug: 'moon', title: 'Moonlit Academy', version: '1.0', distribution: 'archive', requiredTier: 0, unlocked: true, platforms: { pc: true }, versionsNewestFirst: ['1.0'] },
  { slug: 'sun', title: 'Sunfall', version: '2.0', distribution: 'archive', requiredTier: 0, unlocked: true, platforms: { pc: true }, versionsNewestFirst: ['2.0'] },
];

// Boots the pages signed in with "moon" installed and its manifest published, sprite
// addresses pointing at the loopback server, and opens the sprites view.
function signedInWithSprites(standIn, { base, manifest, games, installed }) {
  standIn.schemeBases.sprite = base;
  standIn
    .answer('restore_session', true)
    .answer('os_platform', 'pc')
    .answer('install_defaults', { installDir: '/home/eve/VelmoraGames', pathSeparator: '/' })
    .answer('scan_installs', installed.map((slug) => ({ slug, installPath: `/home/eve/VelmoraGames/${slug}/pc`, version: '1.0', platform: 'pc' })))
    .answer('saves_recovery_pending', [])
    .answer('load_library_session', { me: { userId: 1, name: 'Eve', tier: 5, source: '' }, games, calendar: [], offline: false, cachedAt: 0 })
    .answer('sprite_published_get', ({ slug }) => (slug === 'moon' ? manifest : null))
    .answer('sprite_manifest_get', null);
}

async function openSprites({ width = 1280, height = 800, installed = ['moon'] } = {}) {
  const page = await openBooted(
    browser,
    signedInWithSprites,
    { base: server.base, manifest: JSON.stringify(MANIFEST), games: GAMES, installed },
    { width, height, initScript: watchGraphics },
  );
  await page.waitForSelector('.app-shell');
  await page.click('.nav-item[data-nav="sprites"]');
  await page.waitForSelector('.sprite-view, .sprite-empty');
  return page;
}

// Waits until every layer of the figure has loaded.
const layersLoaded = (page) =>
  page.waitForFunction(() => {
    const images = [...document.querySelectorAll('.sprite-figure img')];
    return images.length > 0 && images.every((img) => img.complete && img.naturalWidth > 0);
  });

const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe('the Live2D runtime in chromium', () => {
  let page;
  beforeAll(async () => {
    page = await openHarness(browser, { width: 800, height: 600 });
  });
  afterAll(() => expect(page.errors).toEqual([]));

  // Loads the quad model onto a 400 x 300 canvas and answers the RGBA of the given
  // canvas points (x right, y down, in CSS pixels) right after each step draws.
  const sample = (steps, points) =>
    page.evaluate(
      async ({ base, loaderFile, steps, points }) => {
        standIn.schemeBases.sprite = base;
        // Written as text, so the test runner leaves this import to the page.
        const loader = await new Function('url', 'return import(url)')(`/assets/${loaderFile}`);
        document.querySelector('#quad-canvas')?.remove();
        const canvas = document.createElement('canvas');
        canvas.id = 'quad-canvas';
        canvas.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:300px';
        document.body.append(canvas);
        const { handle } = await loader.loadModel('moon', 'images/sprites', 'quad/quad.model3.json', canvas);
        const gl = canvas.getContext('webgl');
        const results = [];
        for (const [name, ...args] of steps) {
          handle[name](...args);
          results.push(
            points.map(([x, y]) => {
              const pixel = new Uint8Array(4);
              gl.readPixels(x, canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
              return [...pixel];
            }),
          );
        }
        handle.destroy();
        return results;
      },
      { base: server.base, loaderFile: readdirSync(join(inject('harnessDir'), 'assets')).find((f) => f.startsWith('live2d-loader-')), steps, points },
    );

  const opaque = (colour) => [...colour, 255];
  const CLEAR = [0, 0, 0, 0];

  it('draws the texture as one opaque quad over the model canvas, its top row at the top, the rest transparent', async () => {
    // A 400 x 300 canvas fits the square model canvas to its height: x 50 to 350.
    const [drawn] = await sample([['draw']], [[200, 75], [200, 225], [52, 200], [348, 200], [47, 200], [353, 200], [5, 5]]);
    expect(drawn).toEqual([opaque(QUAD_TOP), opaque(QUAD_BOTTOM), opaque(QUAD_BOTTOM), opaque(QUAD_BOTTOM), CLEAR, CLEAR, CLEAR]);
  });

  it('moves the quad with the pan and scales it with the zoom', async () => {
    // Panning by 0.5 model units moves it 0.5 × 0.75 × 200 = 75 pixels right;
    // 0.5 up moves it 75 pixels up; zoom 0.5 halves it about the centre.
    const results = await sample(
      [['panBy', 0.5, 0], ['panBy', 0, 0.5], ['resetView'], ['setZoom', 0.5]],
      [[60, 200], [130, 200], [200, 5], [200, 290], [120, 200], [130, 200]],
    );
    expect(results[0].slice(0, 2)).toEqual([CLEAR, opaque(QUAD_BOTTOM)]);
    expect(results[1].slice(2, 4)).toEqual([opaque(QUAD_TOP), CLEAR]);
    expect(results[2].slice(0, 2)).toEqual([opaque(QUAD_BOTTOM), opaque(QUAD_BOTTOM)]);
    expect(results[3].slice(4, 6)).toEqual([CLEAR, opaque(QUAD_BOTTOM)]);
  });
});

describe('the sprite viewer in chromium', () => {
  it('shows a composite figure from the sprite scheme and draws its layers anew on a change', async () => {
    const page = await openSprites();
    await layersLoaded(page);
    expect(await page.evaluate(() => [...document.querySelectorAll('.cast-name')].map((el) => el.textContent))).toEqual(['Ann', 'Bea', 'Cid']);
    expect(server.requests).toContain('moon/images/sprites/ann/formal.png');
    // Every layer covers the whole 520 x 460 figure box.
    const boxes = await page.evaluate(() =>
      [...document.querySelectorAll('.sprite-layer')].map((img) => {
        const r = img.getBoundingClientRect();
        return [Math.round(r.width), Math.round(r.height)];
      }),
    );
    expect(new Set(boxes.map(String))).toEqual(new Set(['520,460']));
    await page.click('.opt[data-axis="hat"][data-opt="cap"]');
    await page.click('.exp[data-exp="sad"]');
    await page.waitForFunction(() => [...document.querySelectorAll('.sprite-layer')].some((img) => img.src.includes('cap.png')));
    await layersLoaded(page);
    await screenshot(page, 'sprites-composite-1280');
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it.each([
    [1080, 720],
    [700, 800],
  ])('at %i px wide the chips stay in one row clear of the tools, and the stage keeps half the width', async (width, height) => {
    const page = await openSprites({ width, height });
    await layersLoaded(page);
    await page.click('.opt[data-axis="hat"][data-opt="cap"]');
    await page.click('.opt[data-axis="hat"][data-opt="bow"]');
    await page.waitForFunction(() => document.querySelectorAll('.combo-chip').length === 5);
    const box = (selector) => page.locator(selector).first().boundingBox();
    const [view, stage, combo, tools, chip] = await Promise.all(
      ['.sprite-view', '.sprite-stage', '.sprite-combo', '.sprite-tools', '.combo-chip'].map(box),
    );
    expect(stage.width).toBeGreaterThanOrEqual(view.width / 2 - 0.5);
    expect(combo.x + combo.width).toBeLessThanOrEqual(tools.x);
    // One row of chips, with room for the row's own scroll bar below it.
    expect(combo.height).toBeLessThan(chip.height * 2);
    const tops = await page.locator('.combo-chip').evaluateAll((list) => new Set(list.map((el) => el.offsetTop)).size);
    expect(tops).toBe(1);
    await layersLoaded(page);
    await screenshot(page, `sprites-composite-${width}`);
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('shows a Live2D model on the stage canvas, transparent around it, and drags it', async () => {
    const page = await openSprites();
    await page.click('.cast-row[data-char="bea"]');
    await page.waitForFunction(() => document.querySelector('#l2d-status')?.hidden === true);
    expect(await page.evaluate(() => document.querySelector('#l2d-status').textContent)).toMatch(/^Bea · loaded in \d+ ms$/);
    // The member learns on the stage, in one line, what the console says.
    const note = page.locator('#l2d-note');
    await expect(note.isVisible()).resolves.toBe(true);
    await expect(note.textContent()).resolves.toBe('This model is shown without its mesh animation.');
    await expect(note.evaluate((el) => el.getClientRects().length)).resolves.toBe(1);
    await nextFrames(page);
    const stage = await page.locator('.sprite-stage').boundingBox();
    await screenshot(page, 'sprites-live2d-1280');
    // The stage's own colour shows around the figure; the figure's face is drawn in
    // its middle. Colours are read from what the page shows.
    const colourAt = async (x, y) => {
      const shot = await page.screenshot({ clip: { x: Math.round(stage.x + x), y: Math.round(stage.y + y), width: 1, height: 1 } });
      return page.evaluate(async (data) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const probe = new OffscreenCanvas(1, 1).getContext('2d');
        probe.drawImage(image, 0, 0);
        return [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      }, shot.toString('base64'));
    };
    const STAGE = [0x1a, 0x17, 0x22];
    const SKIN = [241, 206, 184];
    const w = stage.width;
    const h = stage.height;
    // The model's square canvas fits the stage's shorter side.
    const side = Math.min(w, h);
    const faceEdge = (w - side) / 2 + (40 / 256) * side;
    expect(await colourAt(5, 5)).toEqual(STAGE);
    expect(await colourAt(w / 2, h / 2 + 20)).toEqual(SKIN);
    expect(await colourAt(faceEdge, h / 2)).toEqual(SKIN);
    await page.mouse.move(stage.x + w / 2, stage.y + h / 2);
    await page.mouse.down();
    await page.mouse.move(stage.x + w / 2 + w / 4, stage.y + h / 2, { steps: 4 });
    await page.mouse.up();
    await nextFrames(page);
    // A point near the face's left edge is left behind: the drag moved the figure a
    // quarter of its side to the right.
    expect(await colourAt(faceEdge, h / 2)).toEqual(STAGE);
    await screenshot(page, 'sprites-live2d-dragged-1280');
    const lines = await page.evaluate(() => window.consoleLines);
    expect(lines).toEqual(['warn: [live2d] mesh deformation is not available in this runtime: each texture is drawn whole']);
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('says when a model cannot be loaded', async () => {
    const page = await openSprites();
    await page.click('.cast-row[data-char="cid"]');
    await page.waitForFunction(() => document.querySelector('#l2d-status')?.textContent.startsWith("Couldn't"));
    expect(await page.textContent('#l2d-status')).toBe("Couldn't load Cid: Error: CubismMoc.create failed — unsupported moc3?");
    // The message sits in the middle of the stage, clear of the chips and tools.
    const stage = await page.locator('.sprite-stage').boundingBox();
    const status = await page.locator('#l2d-status').boundingBox();
    expect(Math.abs(status.x + status.width / 2 - (stage.x + stage.width / 2))).toBeLessThan(1);
    expect(Math.abs(status.y + status.height / 2 - (stage.y + stage.height / 2))).toBeLessThan(1);
    await page.context().close();
  });

  it('keeps only the newest model when characters switch while a load is in flight, and leaks no context', async () => {
    const page = await openSprites();
    const held = server.hold('moon/images/sprites/bea/bea.moc3');
    await page.click('.cast-row[data-char="bea"]');
    await held.arrived;
    // Switch away and back while Bea's first load still waits for its moc; the second
    // load starts, then the first one completes.
    await page.click('.cast-row[data-char="ann"]');
    await page.click('.cast-row[data-char="bea"]');
    await page.waitForFunction(() => document.querySelectorAll('.cast-row')[1].getAttribute('aria-pressed') === 'true');
    held.release();
    await page.waitForFunction(() => document.querySelector('#l2d-status')?.hidden === true);
    await page.waitForFunction(
      () => window.glCanvases.length === 2 && window.glCanvases.every((c) => c.isConnected || c.getContext('webgl').isContextLost()),
    );
    const canvases = await page.evaluate(() =>
      window.glCanvases.map((canvas) => ({ shown: canvas.isConnected, lost: canvas.getContext('webgl').isContextLost() })),
    );
    // The late load made its model on the canvas that had left the page: destroyed,
    // and that canvas gave up its context.
    expect(canvases).toEqual([
      { shown: false, lost: true },
      { shown: true, lost: false },
    ]);
    expect(await page.textContent('#l2d-status')).toMatch(/^Bea · loaded in \d+ ms$/);
    // Switching on leaves one live context.
    for (let i = 0; i < 8; i += 1) {
      await page.click('.cast-row[data-char="ann"]');
      await page.click('.cast-row[data-char="bea"]');
      await page.waitForFunction(() => document.querySelector('#l2d-status')?.hidden === true);
    }
    const live = await page.evaluate(() => window.glCanvases.filter((c) => !c.getContext('webgl').isContextLost()).length);
    expect(live).toBe(1);
    expect((await page.evaluate(() => window.consoleLines)).filter((line) => !line.includes('mesh deformation'))).toEqual([]);
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('shows the empty state when no installed game has sprites, at 1080 wide', async () => {
    const page = await openSprites({ width: 1080, height: 720, installed: [] });
    expect(await page.textContent('.sprite-empty-lead')).toBe('Nothing to show yet.');
    await screenshot(page, 'sprites-empty-1080');
    await page.context().close();
  });
});
