// The style sheet's look of the sprite viewer, whose scripts come later, shown on
// specimen markup with the classes the viewer sets, inside the real shell.
import { describe, expect, it } from 'vitest';
import { screenshot } from './browser.js';
import { bootedSuite } from './booted.js';

const art = (name) => `https://art.example/${name}.svg`;
const option = (name, pressed = false, spoiler = false) =>
  `<button type="button" class="opt${spoiler ? ' spoiler' : ''}" aria-pressed="${pressed}"><span class="opt-name">${name}</span></button>`;
const SPRITES = `<div class="sprite-view">
  <div class="sprite-cast">
    <div class="sprite-gamebar"><button type="button" class="gp-btn" aria-expanded="true"><img class="gp-cover" src="${art('moonlit-letters')}" alt=""><span class="gp-title">Moonlit Letters</span><span class="gp-caret">▾</span></button>
      <div class="gp-menu" role="listbox"><button type="button" class="gp-item" role="option" aria-selected="true"><img class="gp-cover" src="${art('moonlit-letters')}" alt="">Moonlit Letters<span class="gp-tick">✓</span></button><button type="button" class="gp-item" role="option" aria-selected="false"><span class="gp-cover gp-cover-blank"></span>Quiet Harbor</button></div></div>
    <div class="cast-label">Cast</div>
    <div class="cast-list">
      <button type="button" class="cast-row" aria-pressed="true"><span class="cast-face">M</span><span class="cast-meta"><span class="cast-name">Mira</span><span class="cast-sub">12 poses · 18 faces</span></span><span class="cast-kind">L2D</span></button>
      <button type="button" class="cast-row" aria-pressed="false"><span class="cast-face">J</span><span class="cast-meta"><span class="cast-name">Jonas the lighthouse keeper</span><span class="cast-sub">4 poses · 9 faces</span></span><span class="cast-kind">PNG</span></button>
    </div>
  </div>
  <div class="sprite-stage"><div class="sprite-stage-art"><div class="sprite-figure" style="transform: translate(0px, 0px) scale(1)"><img class="sprite-layer" src="${art('mira-body')}" alt=""></div></div>
    <div class="sprite-combo"><span class="combo-chip"><i>Pose</i> Standing</span><span class="combo-chip"><i>Outfit</i> Summer dress</span><span class="combo-chip"><i>Face</i> Smile</span></div>
    <div class="sprite-tools"><button type="button" class="tool">−</button><button type="button" class="tool">+</button><button type="button" class="tool wide">Reset</button></div></div>
  <div class="sprite-panel"><div class="panel-head"><div class="name">Mira</div><div class="kind">Composite</div></div>
    <div class="panel-scroll">
      <div class="axis"><div class="axis-head">Outfit <span class="count">3</span></div><div class="opts">${option('Summer dress', true)}${option('School uniform')}${option('Winter coat', true, true)}</div></div>
      <div class="axis"><div class="axis-head">Face <span class="count">6</span></div><input class="search" placeholder="Search faces"><div class="exp-grid">${['Smile', 'Laugh', 'Pout', 'Tears', 'Blush', 'Secret']
        .map((name, i) => `<button type="button" class="exp${i === 5 ? ' spoiler' : ''}" aria-pressed="${i === 0}"><span class="exp-name">${name}</span></button>`)
        .join('')}</div></div>
      <div class="axis"><div class="axis-head">Accessory <span class="count">0</span></div><p class="axis-empty">No accessories for this pose.</p></div>
    </div></div>
</div>`;

function signedIn(standIn) {
  standIn
    .answer('restore_session', true)
    .answer('os_platform', 'pc')
    .answer('install_defaults', { installDir: '/home/demo/Games', pathSeparator: '/' })
    .answer('scan_installs', [])
    .answer('saves_recovery_pending', [])
    .answer('check_update', { updateAvailable: false, version: '', notes: '', mode: 'installer', downloadUrl: '' })
    .answer('load_library_session', { me: { userId: 1, name: 'Demo Player', tier: 9, source: '' }, games: [], calendar: [], offline: false, cachedAt: 0 });
}

const suite = bootedSuite();
let page;

// The specimen in the shell's main area, its pictures loaded.
async function show(markup, { width = 1280, height = 900 } = {}) {
  page = await suite.open(signedIn, {}, { width, height });
  await page.waitForSelector('.app-shell');
  await page.evaluate((html) => {
    document.getElementById('ma').innerHTML = html;
  }, markup);
  await page.evaluate(() => Promise.all([...document.images].map((img) => img.decode().catch(() => {}))));
}
const style = (selector, property, pseudo = null) =>
  page.locator(selector).first().evaluate((el, [p, ps]) => getComputedStyle(el, ps)[p], [property, pseudo]);

describe('the sprite viewer', () => {
  it('keeps spoiler options veiled while pressed', async () => {
    await show(SPRITES);
    await page.evaluate(() => {
      document.getElementById('ma').style.height = '100%';
    });
    await screenshot(page, 'style-sprite-viewer');
    const pressedSpoiler = '.opt.spoiler[aria-pressed="true"]';
    await expect(style(`${pressedSpoiler} .opt-name`, 'filter')).resolves.toBe('blur(4px)');
    await expect(style(pressedSpoiler, 'content', '::after')).resolves.toBe('"🔒"');
    await expect(style(pressedSpoiler, 'backgroundColor', '::after')).resolves.toBe('rgba(14, 12, 21, 0.55)');
    await expect(style('.exp.spoiler', 'content', '::after')).resolves.toBe('"🔒"');
    const columns = await style('.sprite-view', 'gridTemplateColumns');
    expect(columns.split(' ')[0]).toBe('216px');
    expect(columns.split(' ')[2]).toBe('316px');
    await expect(style('.gp-menu', 'zIndex')).resolves.toBe('30');
    // The expression filter shows where the keyboard is.
    await page.locator('.sprite-panel .search').focus();
    await expect(style('.sprite-panel .search', 'boxShadow')).resolves.toBe('rgba(122, 104, 245, 0.25) 0px 0px 0px 3px');
    await expect(style('.sprite-panel .search', 'borderTopColor')).resolves.toBe('rgb(184, 168, 240)');
    // The open picker keeps its accent border under the pointer that opened it.
    await page.hover('.gp-btn');
    await expect(style('.gp-btn', 'borderTopColor')).resolves.toBe('rgb(142, 121, 223)');
  });
});
