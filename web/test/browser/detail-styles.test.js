// The style sheet's looks of the detail views whose scripts live elsewhere (the game
// page, reviews and the rate form, the calendar, the sprite viewer), shown on
// specimen markup with the classes those views set, inside the real shell.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, screenshot } from './browser.js';
import { openBooted } from './booted.js';

const art = (name) => `https://art.example/${name}.svg`;
const star = '<svg class="st" viewBox="0 0 24 24"><path fill="#e7b44c" d="M12 2.8l2.8 5.9 6.4.8-4.7 4.4 1.2 6.4L12 17.2l-5.7 3.1 1.2-6.4-4.7-4.4 6.4-.8z"/></svg>';
const stars = (n) => `<span class="stars">${star.repeat(n)}</span>`;

const GAME_PAGE = `<div class="detail-view view-enter">
  <div class="detail-hero detail-hero--img" style="background-image: url('${art('moonlit-hero')}');">
    <div class="detail-hero-scrim">
      <div class="detail-navigation"><button type="button" class="btn-ghost detail-back">← Back</button><button type="button" class="btn-ghost" id="detail-favourite" aria-pressed="true">&#9829; Favourited</button></div>
      <div class="detail-badges"><span class="badge badge-dist">Archive</span><span class="badge badge-platform">PC</span><span class="badge badge-unlocked">Unlocked</span><span class="badge badge-update">Update</span></div>
      <h1 class="detail-title">Moonlit Letters</h1>
      <p class="detail-tagline">Installed v1.4.0 · v1.5.0 available · PC</p>
      <p class="detail-upcoming">⏳ Upcoming: v1.6.0 — $10 tier <b>in 3 days</b> <span class="muted">(subject to change)</span></p>
      <div class="platform-row"><span class="platform-label">Platform</span><div class="platform-picker"><button type="button" class="pp-btn active" data-plat="pc" title="PC — installed">PC <span class="pp-dot"></span></button><button type="button" class="pp-btn" data-plat="mac">Mac</button><button type="button" class="pp-btn" data-plat="android" disabled>Android</button></div></div>
      <div class="detail-pending"><span class="detail-pending-text">Latest v2.0 unlocks in 5d 3h</span><button type="button" class="btn-primary btn-gold btn-sm">⬆ Upgrade to $15</button></div>
      <div class="detail-hero-actions"><button type="button" class="btn-primary btn-lg">▶ Play</button><button type="button" class="btn-update">⬆ Update available</button><button type="button" class="btn-ghost">Patch notes</button></div>
    </div>
  </div>
  <div class="detail-body">
    <div class="detail-col detail-about">
      <h3>About</h3>
      <p class="detail-desc">A quiet visual novel about letters that arrive one night too late. Follow three friends through a summer by the sea.</p>
      <p class="muted detail-meta">Platform <b>PC</b> · Required tier <b>Free</b></p>
      <h3>Screenshots</h3>
      <div class="media-strip"><img class="media-thumb" src="${art('shot-1')}" alt="Screenshot 1"><img class="media-thumb" src="${art('shot-2')}" alt="Screenshot 2"><img class="media-thumb" src="${art('shot-3')}" alt="Screenshot 3"></div>
      <h3>Also available on</h3>
      <div class="store-links"><button type="button" class="btn-ghost btn-sm store-link" data-url="https://store.example/moon">Steam ↗</button><button type="button" class="btn-ghost btn-sm store-link" data-url="https://itch.example/moon">itch.io ↗</button></div>
    </div>
    <div class="detail-col detail-history">
      <h3>What's new</h3>
      <div class="version-entry version-entry--locked"><span class="version-num">v2.0 <span class="badge badge-locked">🔒 $15 tier</span></span><div class="changelog-text">New route: the lighthouse keeper.
Rewritten ending.</div><button type="button" class="btn-primary btn-gold btn-sm version-unlock-btn">⬆ Upgrade to $15 to unlock</button></div>
      <p class="version-current-note">You currently have access to <b>v1.5.0</b>.</p>
      <div class="version-entry" style="margin-top:12px"><span class="version-num">v1.5.0 <span class="badge badge-new">Latest</span></span><span class="version-date">Released Mar 1, 2026</span><div class="changelog-text">Faster loading.
Fixed a typo in chapter 3.</div></div>
    </div>
  </div>
  <div class="detail-reviews">
    <div class="rev-top"><h3 class="rev-h">Reviews</h3><button type="button" class="rev-rate">${stars(1)} Rate this game</button></div>
    <div class="ov">
      <div class="ov-score"><div class="ov-num">4.6<span class="of"> / 5</span></div>${stars(5)}<span class="ov-count">31 ratings</span></div>
      <div class="ov-dist">${[5, 4, 3, 2, 1]
        .map((k, i) => `<div class="distrow"><span class="k">${k}</span>${star}<div class="bar"><span style="width:${[72, 18, 6, 3, 1][i]}%"></span></div><span class="n">${[22, 6, 2, 1, 0][i]}</span></div>`)
        .join('')}</div>
    </div>
    <div class="rev-bar"><span class="rev-count">2 reviews</span><div class="rev-filt"><select><option>All ratings</option></select><select><option>Newest</option></select></div></div>
    <div class="rev-list">
      <div class="rev"><div class="av">M</div><div class="rev-body"><div class="rev-l1"><span class="rev-name">Mira</span>${stars(5)}</div><div class="rev-meta">v1.5.0 <span class="dot">·</span> Mar 2, 2026</div><p class="rev-text">Loved the ending. The <span class="hx-spoiler" tabindex="0">lighthouse scene</span> made me cry.</p></div></div>
      <div class="rev"><div class="av">J</div><div class="rev-body"><div class="rev-l1"><span class="rev-name">Jonas</span>${stars(4)}</div><div class="rev-meta">v1.4.0 <span class="dot">·</span> Feb 20, 2026</div><p class="rev-text">Short but sweet.
Would like more of the harbour.</p></div></div>
    </div>
  </div>
  <div class="install-bar">
    <div class="install-bar-info"><span class="muted">Install path</span><span class="install-path">/home/demo/Games/moonlit-letters/pc</span><button type="button" class="btn-ghost btn-sm">📂 Open folder</button></div>
    <div class="install-bar-actions"><div class="arch-picker"><span class="muted">Version</span><select class="arch-select"><option>64-bit</option><option>32-bit</option></select></div><button type="button" class="btn-ghost btn-sm">Save backups</button><button type="button" class="btn-ghost btn-sm">Verify files</button><button type="button" class="btn-ghost btn-sm btn-danger">Uninstall</button></div>
    <div class="install-bar-progress"><div class="install-bar-progress-inner" data-prog="moonlit-letters" style="width: 40%"></div></div>
    <div class="muted install-bar-label" data-proglabel="moonlit-letters">Downloading · 12 MB/s · 40% · 312 MB / 780 MB</div>
    <button type="button" class="btn-primary install-bar-primary">▶ Play</button>
  </div>
</div>`;

const RATE_FORM = `<div class="modal-overlay rate-overlay show"><div class="rate-modal" role="dialog" aria-modal="true" aria-label="Rate Moonlit Letters">
  <div class="rate-hero"><div class="rate-hero-in"><h3>Rate Moonlit Letters</h3><p class="rate-hero-sub">How was your time with it?</p></div><span class="rate-vchip">v1.5.0</span></div>
  <div class="rate-body"><div class="rate-stars star-input">${[1, 2, 3, 4, 5].map(() => `<button type="button" class="star-btn">${star}</button>`).join('')}</div><p class="rate-hint">Loved it</p>
  <div class="rate-field"><select><option>Played it through</option></select></div>
  <div class="rate-field"><textarea class="rate-ta">The lighthouse scene!</textarea><button type="button" class="rate-emote">🙂</button></div></div>
  <div class="rate-foot"><button type="button" class="rate-remove">Remove my review</button><span class="rate-status">Saved</span><button type="button" class="btn-primary btn-sm">Submit</button></div>
</div></div>
<div class="emote-pop" style="left: 478px; top: 366px;"><input class="emote-search" placeholder="Search emotes"><div class="emote-grid">${Array.from({ length: 20 }, (_, i) => `<button type="button" class="emote-pick"><img src="${art(`emote-${i}`)}" alt=""></button>`).join('')}</div></div>`;

const CALENDAR = `<div class="tab-view view-enter"><div class="tab-header"><h2>Calendar</h2><p class="tab-sub">Upcoming releases for your tier and above.</p></div>
  <p class="cal-legend">Dates marked as estimates may move. Times are shown in your time zone.</p>
  <div class="cal-list">
    <div class="cal-day"><div class="cal-day-head">Today · Monday, March 2</div>
      <div class="cal-row"><div class="cal-cover-wrap"><img class="cal-cover" src="${art('moonlit-letters')}" alt=""></div><div class="cal-info"><div class="cal-title">Moonlit Letters v1.6.0</div><div class="cal-sub"><span class="cal-tier">$10</span> · Chapter 4</div></div><span class="cal-when cal-when-today">in 5h</span></div>
    </div>
    <div class="cal-day"><div class="cal-day-head">Thursday, March 5</div>
      <div class="cal-row"><div class="cal-cover-wrap"><span class="cal-cover-fallback">Lantern Road</span></div><div class="cal-info"><div class="cal-title">Lantern Road v0.4</div><div class="cal-sub"><span class="cal-tier">$5</span> · <span class="cal-forecast">Estimate</span></div></div><span class="cal-when">in 3 days</span></div>
      <div class="cal-row"><div class="cal-cover-wrap"><img class="cal-cover" src="${art('glass-garden')}" alt=""></div><div class="cal-info"><div class="cal-title">Glass Garden v2.0</div><div class="cal-sub"><span class="cal-tier">$15</span></div></div><span class="cal-when">in 3 days</span></div>
    </div>
    <div class="cal-day"><div class="cal-day-head">Sunday, March 1</div>
      <div class="cal-row"><div class="cal-cover-wrap"><img class="cal-cover" src="${art('quiet-harbor')}" alt=""></div><div class="cal-info"><div class="cal-title">Quiet Harbor v1.0.2</div><div class="cal-sub"><span class="cal-tier">Free</span></div></div><span class="cal-when cal-when-past">Released</span></div>
    </div>
  </div></div>`;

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
    <div class="sprite-combo"><span class="combo-chip"><span>Pose</span>Standing</span><span class="combo-chip"><span>Outfit</span>Summer dress</span><span class="combo-chip"><span>Face</span>Smile</span></div>
    <div class="sprite-tools"><button type="button" class="tool">−</button><button type="button" class="tool">+</button><button type="button" class="tool wide">Reset</button></div></div>
  <div class="sprite-panel"><div class="panel-head"><h3>Mira</h3><span class="kind">Layered sprite</span></div>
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

// The specimen in the shell's main area (or over it), its pictures loaded.
async function show(markup, { width = 1280, height = 900, overlay = false } = {}) {
  page = await openBooted(browser, signedIn, {}, { width, height });
  await page.waitForSelector('.app-shell');
  await page.evaluate(
    ([html, over]) => {
      if (over) document.body.insertAdjacentHTML('beforeend', html);
      else document.getElementById('ma').innerHTML = html;
    },
    [markup, overlay],
  );
  await page.evaluate(() => Promise.all([...document.images].map((img) => img.decode().catch(() => {}))));
}
const style = (selector, property, pseudo = null) =>
  page.locator(selector).first().evaluate((el, [p, ps]) => getComputedStyle(el, ps)[p], [property, pseudo]);

describe('specimens of the detail views', () => {
  it.each([1280, 700])('the game page at %i px', async (width) => {
    await show(GAME_PAGE, { width });
    await screenshot(page, `style-game-page-${width}`);
    await page.evaluate(() => document.getElementById('ma').scrollTo(0, 1e6));
    await screenshot(page, `style-game-page-${width}-end`);
    const hero = await page.locator('.detail-hero').boundingBox();
    expect(hero.height).toBeGreaterThanOrEqual(300);
    await expect(style('.detail-body', 'flexDirection')).resolves.toBe(width === 700 ? 'column' : 'row');
    await expect(style('.detail-title', 'fontSize')).resolves.toBe(width === 700 ? '24px' : '32.2px');
    // A locked version entry has the gold strip and tint, an unlocked one the accent strip.
    await expect(style('.version-entry--locked', 'borderTopColor')).resolves.toBe('rgba(231, 180, 76, 0.4)');
    await expect(style('.version-entry--locked', 'backgroundImage')).resolves.toContain('linear-gradient(135deg');
    await expect(style('.version-entry--locked', 'backgroundImage', '::before')).resolves.toBe(
      'linear-gradient(rgb(240, 198, 104), rgb(231, 180, 76))',
    );
    await expect(style('.version-entry:not(.version-entry--locked)', 'backgroundColor', '::before')).resolves.toBe('rgb(142, 121, 223)');
    await expect(style('.version-entry:not(.version-entry--locked)', 'backgroundImage', '::before')).resolves.toBe('none');
    // The progress track takes a row of its own below the buttons.
    const track = await page.locator('.install-bar-progress').boundingBox();
    const actions = await page.locator('.install-bar-actions').boundingBox();
    expect(track.y).toBeGreaterThan(actions.y + actions.height - 1);
    expect(track.height).toBe(5);
  });

  it('the rate form with its emote picker above it', async () => {
    await show(RATE_FORM, { overlay: true });
    await screenshot(page, 'style-rate-form');
    await expect(style('.emote-pop', 'zIndex')).resolves.toBe('4000');
    await expect(style('.rate-overlay', 'zIndex')).resolves.toBe('900');
    const pop = await page.locator('.emote-pop').boundingBox();
    const onTop = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest('.emote-pop') !== null, [pop.x + 20, pop.y + pop.height - 10]);
    expect(onTop).toBe(true);
    const form = await page.locator('.rate-modal').boundingBox();
    expect(form.width).toBe(360);
  });

  it('the calendar', async () => {
    await show(CALENDAR);
    await screenshot(page, 'style-calendar');
    await expect(style('.cal-when-today', 'color')).resolves.toBe('rgb(255, 255, 255)');
    await expect(style('.cal-when-past', 'backgroundColor')).resolves.toBe('rgba(0, 0, 0, 0)');
    const cover = await page.locator('.cal-cover-wrap').first().boundingBox();
    expect([cover.width, cover.height]).toEqual([56, 72]);
  });

  it('the sprite viewer, whose spoiler options stay veiled while pressed', async () => {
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
  });
});
