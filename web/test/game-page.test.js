import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { seed, unseed } from './support/seed.js';
import { resetStubs, withStubs } from './support/stubs.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));
const stubs = vi.hoisted(() => ({}));
vi.mock('../src/save-backups.js', async (real) => withStubs(await real(), stubs, ['openSaveBackups']));

const me = { userId: 7, name: 'Ann', tier: 4, source: 'patreon' };
const EMPTY_REVIEWS = { summary: { avg: 0, ratingCount: 0, reviewCount: 0 }, reviews: [], mine: [], distribution: [] };
// Calls the page makes by itself on opening, and the store's event subscriptions.
const BACKGROUND = new Set(['get_reviews', 'launch_targets', 'plugin:event|listen', 'set_waiting_installs']);

let p;
let page;
let ma;
let ctx;
beforeEach(async () => {
  resetStubs(stubs);
  p = await freshPages();
  page = await import('../src/game-page.js');
  ma = document.createElement('main');
  document.body.appendChild(ma);
  localStorage.setItem('vmq_install_dir', '/home/ann/Games');
  ctx = { osFamily: 'pc', selectPlatform: vi.fn() };
  p.standIn.answer('get_reviews', EMPTY_REVIEWS).answer('launch_targets', []);
});
afterEach(() => vi.useRealTimers());

// Puts one game's state on a platform into the store the way the flows leave it.
function put(slug, state = {}, platform = 'pc') {
  const record = state.path === undefined ? undefined : { installPath: state.path, version: state.installed ?? '1.0' };
  seed(p.store, slug, { ...state, record }, platform);
}

function open(g, { offline = false, platform = 'pc', games = [g], origin } = {}) {
  p.store.setPlatform(platform);
  p.store.setCatalog(games);
  p.store.setSession(7, offline);
  page.renderGamePage(ma, g, games, me, ctx, origin);
}

const $ = (selector) => ma.querySelector(selector);
const texts = (selector) => [...ma.querySelectorAll(selector)].map((el) => el.textContent);
const actionCalls = () => p.standIn.calls.map((c) => c.cmd).filter((cmd) => !BACKGROUND.has(cmd));
const notices = () => [...document.querySelectorAll('.modal')].map((m) => `${m.querySelector('h3').textContent}: ${m.querySelector('.modal-body').textContent}`);

describe('the main action', () => {
  const installed = { path: '/g/t/pc' };
  it.each([
    // name, game fields, state, offline, store platform, label, disabled, extra class, calls of a click
    ['locked', { unlocked: false, requiredTier: 9 }, {}, false, 'pc', '⬆ Upgrade to $10', false, 'btn-gold', ['plugin:opener|open_url']],
    ['locked, offline', { unlocked: false, requiredTier: 9 }, {}, true, 'pc', 'Connect to install', true, 'btn-gold', []],
    ['owned: installed, no longer unlocked', { unlocked: false, requiredTier: 9 }, installed, false, 'pc', '▶ Play', false, null, ['launch_game']],
    ['playing', {}, { ...installed, playing: true }, false, 'pc', '■ Stop', false, 'btn-stop', ['stop_game']],
    ['playing, offline', {}, { ...installed, playing: true }, true, 'pc', '■ Stop', false, 'btn-stop', ['stop_game']],
    ['downloading: asks first (below)', {}, { installing: true }, false, 'pc', 'Installing…', false, null, []],
    ['queued', {}, { queued: true }, false, 'pc', 'Queued', false, null, ['cancel_install', 'discard_partial']],
    ['installed', {}, installed, false, 'pc', '▶ Play', false, null, ['launch_game']],
    ['installed, offline', {}, installed, true, 'pc', '▶ Play', false, null, ['launch_game']],
    ['update available', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }, installed, false, 'pc', '▶ Play', false, null, ['launch_game']],
    ['a single-file game', { distribution: 'file' }, installed, false, 'pc', '📂 Reveal in folder', false, null, ['plugin:opener|reveal_item_in_dir']],
    ['another platform than this system', { platforms: { pc: true, mac: true } }, installed, false, 'mac', '📂 Reveal in folder', false, null, ['plugin:opener|reveal_item_in_dir']],
    ['android', { androidPackage: 'com.t' }, installed, false, 'android', '▶ Play', false, null, ['launch_apk']],
    ['paused', {}, { paused: true }, false, 'pc', '▶ Resume', false, null, ['install_game']],
    ['paused, offline, no install yet', {}, { paused: true }, true, 'pc', 'Connect to install', true, null, []],
    ['paused update, offline: the store refuses', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }, { ...installed, paused: true }, true, 'pc', '▶ Resume', false, null, []],
    ['not installed', {}, {}, false, 'pc', '⬇ Install v1.0', false, null, ['install_game']],
    ['not installed, offline', {}, {}, true, 'pc', 'Connect to install', true, null, []],
  ])('%s', async (_, fields, state, offline, platform, label, disabled, extraClass, calls) => {
    p.standIn.hold('install_game');
    const g = game('t', { platforms: { pc: true, mac: true, android: true }, ...fields });
    put('t', state, platform);
    open(g, { offline, platform });
    await settle();
    const buttons = [$('.detail-primary-btn'), $('.detail-primary-bar-btn')];
    for (const button of buttons) {
      expect([button.textContent, button.disabled]).toEqual([label, disabled]);
      if (extraClass) expect(button.classList.contains(extraClass)).toBe(true);
    }
    p.standIn.calls.length = 0;
    buttons[1].click();
    await settle();
    expect(actionCalls()).toEqual(disabled ? [] : calls);
  });

  it.each([
    ['a running first install, declined', { installing: true }, 'cancel', 'Keep installing', []],
    // The discard is asked at once: the back end holds it until the install has ended.
    ['a running first install, confirmed', { installing: true }, 'confirm', 'Keep installing', ['cancel_install', 'discard_partial']],
    ['a paused first install, confirmed', { paused: true }, 'confirm', 'Keep paused', ['cancel_install', 'discard_partial']],
  ])('cancelling %s asks first, as a danger', async (_, state, answer, keepLabel, calls) => {
    put('t', state);
    open(game('t', { title: 'Tale' }));
    p.standIn.calls.length = 0;
    (state.paused ? $('.detail-cancel-btn') : $('.detail-primary-btn')).click();
    await settle();
    expect(actionCalls()).toEqual([]);
    const dialog = [...document.querySelectorAll('.modal')].at(-1);
    expect(dialog.querySelector('h3').textContent).toBe('Cancel installing Tale?');
    expect(dialog.querySelector('.muted').textContent).toBe('The files downloaded so far will be deleted. You can install the game again later.');
    expect([...dialog.querySelectorAll('[data-answer]')].map((b) => `${b.textContent}${b.classList.contains('btn-danger-solid') ? ' (danger)' : ''}`))
      .toEqual([keepLabel, 'Cancel install (danger)']);
    dialog.querySelector(`[data-answer="${answer}"]`).click();
    await settle();
    expect(actionCalls()).toEqual(calls);
  });

  it('cancels an update, a queued install, or an install that ended meanwhile without a question', async () => {
    put('u', { path: '/g/u/pc', installing: true });
    open(game('u', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }));
    p.standIn.calls.length = 0;
    $('.detail-primary-btn').click();
    await settle();
    expect(document.querySelectorAll('.modal').length).toBe(0);
    expect(actionCalls()).toEqual(['cancel_install']);

    put('t', { installing: true });
    open(game('t'));
    p.standIn.calls.length = 0;
    $('.detail-primary-btn').click();
    await settle();
    unseed(p.store, 't');
    [...document.querySelectorAll('.modal [data-answer="confirm"]')].at(-1).click();
    await settle();
    expect(actionCalls()).toEqual([]);
  });

  it('a failed launch shows its notice; a failed reveal shows its own', async () => {
    p.standIn.fail('launch_game', 'no launcher exe found').fail('plugin:opener|reveal_item_in_dir', 'No file manager');
    put('t', { path: '/g/t/pc' });
    open(game('t', { title: 'Tale' }));
    $('.detail-primary-btn').click();
    await settle();
    open(game('t', { title: 'Tale', distribution: 'file' }));
    $('.detail-primary-btn').click();
    await settle();
    expect(notices()).toEqual(["Couldn't launch Tale: no launcher exe found", "Couldn't open folder: No file manager"]);
  });

  it('a launch refused over an unfinished update offers to resume it', async () => {
    const text = 'The update to v2.0 did not finish. Resume it, or verify and repair the game, before playing.';
    // The resumed update fails here too: the records are read again for its mark.
    for (const [answer, calls] of [['cancel', []], ['confirm', ['install_game', 'installed_records']]]) {
      p.standIn.fail('launch_game', text);
      put('t', { path: '/g/t/pc' });
      open(game('t', { title: 'Tale', version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }));
      $('.detail-primary-btn').click();
      await settle();
      const dialog = [...document.querySelectorAll('.modal')].at(-1);
      expect(dialog.querySelector('h3').textContent).toBe("Couldn't launch Tale");
      expect(dialog.querySelector('.muted').textContent).toBe(text);
      p.standIn.calls.length = 0;
      dialog.querySelector(`[data-answer="${answer}"]`).click();
      await settle();
      expect(actionCalls()).toEqual(calls);
    }
  });

  it('the upgrade opens the page of the member\'s platform', async () => {
    open(game('t', { unlocked: false, requiredTier: 4 }));
    $('.detail-primary-btn').click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://www.patreon.com/velmora' }]);
  });
});

// After a kill mid-update and a restart: the back end lists the install with the
// update its folder holds unfinished; the page shows that, and resuming it, before
// Play is pressed.
describe('an update that did not finish', () => {
  const update = { title: 'Tale', version: '2.0', versionsNewestFirst: ['2.0', '1.0'] };
  async function listed(unfinishedUpdate, { offline = false, fields = update } = {}) {
    p.standIn
      .answer('install_defaults', { installDir: '/home/ann/Games', pathSeparator: '/' })
      .answer('scan_installs', [{ slug: 't', platform: 'pc', installPath: '/g/t/pc', version: '1.0', unfinishedUpdate }]);
    const g = game('t', fields);
    await p.store.hydrate([g]);
    open(g, { offline });
    await settle();
    return g;
  }
  const hero = () => [texts('.detail-badges .badge').at(-1), $('.detail-tagline').textContent, texts('.detail-hero-actions button')];

  it.each([
    // name, the target the back end read, game fields, badge and tagline, hero actions
    ['to a newer version', '2.0', update, '⚠ Update unfinished', 'Installed v1.0 · Update to v2.0 did not finish · PC', ['⬆ Resume update']],
    ['whose target could not be read', '', update, '⚠ Update unfinished', 'Installed v1.0 · Update did not finish · PC', ['⬆ Resume update']],
    ['under the installed version text', '1.0', { title: 'Tale' }, '⚠ Update unfinished', 'Installed v1.0 · Update to v1.0 did not finish · PC', ['⬆ Resume update']],
    ['no longer in the member\'s tier', '2.0', { ...update, unlocked: false, requiredTier: 9 }, '⚠ Update unfinished', 'Installed v1.0 · Update to v2.0 did not finish · PC', ['⬆ Resume update', '⬆ Upgrade to $10']],
  ])('%s: shown as its own state, resumed by the main action', async (_, target, fields, badge, tagline, actions) => {
    p.standIn.hold('install_game');
    await listed(target, { fields });
    expect(hero()).toEqual([badge, tagline, actions]);
    expect(texts('.detail-primary-bar-btn')).toEqual(['⬆ Resume update']);
    expect($('.verify-btn').disabled).toBe(false);
    p.standIn.calls.length = 0;
    $('.detail-primary-btn').click();
    await settle();
    expect(actionCalls()).toEqual(['install_game']);
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 't', platform: 'pc', installDir: '/g/t/pc' }]);
  });

  it('offline: resuming waits for the connection, Verify files stays the way back to Play', async () => {
    p.standIn.answer('verify_game', { missing: 0, mismatched: 0 }).answer('installed_records', [
      { slug: 't', platform: 'pc', installPath: '/g/t/pc', version: '1.0' },
    ]);
    await listed('2.0', { offline: true });
    for (const button of [$('.detail-primary-btn'), $('.detail-primary-bar-btn')]) {
      expect([button.textContent, button.disabled, button.title]).toEqual(['⬆ Resume update', true, 'Reconnect to download repairs or updates.']);
    }
    expect([$('.verify-btn').disabled, $('.verify-btn').title]).toEqual([false, '']);
    // The folder verifies whole: the back end clears the mark, and the page plays again.
    $('.verify-btn').click();
    await settle();
    await settle();
    expect(notices()).toEqual(['Verify: All files OK.']);
    expect(texts('.detail-primary-btn')).toEqual(['▶ Play']);
    expect(texts('.detail-badges .badge').at(-1)).toBe('↑ Update available');
  });

  it('offline: damage that Verify finds waits for the connection to be repaired', async () => {
    p.standIn.answer('verify_game', { missing: 1, mismatched: 2 });
    await listed('2.0', { offline: true });
    $('.verify-btn').click();
    await settle();
    expect(notices()).toEqual(['Verify: 1 missing, 2 corrupted. Reconnect to repair them.']);
  });

  it('an update that fails or pauses half way in this session is learnt from the back end', async () => {
    const held = p.standIn.hold('install_game');
    p.standIn.answer('installed_records', [{ slug: 't', platform: 'pc', installPath: '/g/t/pc', version: '1.0', unfinishedUpdate: '2.0' }]);
    await listed(undefined);
    expect(texts('.detail-primary-btn')).toEqual(['▶ Play']);
    $('.detail-update-btn').click();
    await held.arrived;
    held.reject('HTTP status server error (503 Service Unavailable) for url (http://s.test/files/t/pc/game/new.rpa)');
    await settle();
    await settle();
    expect(texts('.detail-primary-btn')).toEqual(['⬆ Resume update']);
  });
});

describe('the hero', () => {
  const now = Date.now() / 1000;
  const older = { olderRelease: true, pending: { version: '2.0', unlockTier: 14, unlocksAt: null }, versionsNewestFirst: ['2.0', '1.0'] };
  const update = { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] };
  it.each([
    ['locked', { unlocked: false, requiredTier: 4, completed: false }, {},
      ['In Development', 'PC', '🔒 $5'], 'v1.0 · PC'],
    ['new, NTR, tier met', { releaseDate: now - 3600, isNtr: true, ntrLevel: 2 }, {},
      ['✦ NEW', 'Completed', 'PC', '✓ Tier met', 'NTR🔥🔥🔥'], 'v1.0 · PC'],
    ['installed and owned', { unlocked: false, requiredTier: 9, platform: 'mac' }, { path: '/g' },
      ['Completed', 'MAC', '✓ Owned'], 'v1.0 installed · MAC'],
    ['running', {}, { path: '/g', playing: true }, ['Completed', 'PC', '✓ Tier met', '● Running'], 'v1.0 · PC'],
    ['update available', update, { path: '/g' },
      ['Completed', 'PC', '✓ Tier met', '↑ Update available'], 'Installed v1.0 · v2.0 available · PC'],
    ['gated update', { ...update, unlocked: false, requiredTier: 9 }, { path: '/g' },
      ['Completed', 'PC', '✓ Owned', '🔒 v2.0 needs $10'], 'Installed v1.0 · v2.0 needs $10 tier · PC'],
    ['update with an empty installed version', update, { path: '/g', installed: '' },
      ['Completed', 'PC', '✓ Tier met', '↑ Update available'], 'Installed copy · v2.0 available · PC'],
    ['older build, not installed', { ...older, version: '1.0' }, {},
      ['Completed', 'PC', '✓ Tier met', '↓ OLD VERSION (v1.0)'], 'v1.0 · older release · PC'],
    ['older build installed', { ...older, version: '1.0' }, { path: '/g' },
      ['Completed', 'PC', '✓ Tier met', '↓ OLD VERSION (v1.0)'], 'v1.0 installed · older release · PC'],
    ['older build, pending version reached', { ...older, version: '1.0' }, { path: '/g', installed: '2.0' },
      ['Completed', 'PC', '✓ Tier met'], 'v2.0 installed · PC'],
  ])('%s', (_, fields, state, badges, tagline) => {
    put('t', state);
    open(game('t', fields));
    expect(texts('.detail-badges > *')).toEqual(badges);
    expect($('.detail-tagline').textContent).toBe(tagline);
  });

  it('gated update: the gold upgrade button instead of the update button', () => {
    put('t', { path: '/g' });
    open(game('t', { ...update, unlocked: false, requiredTier: 9, patchNotes: 'Fixes' }));
    expect(texts('.detail-hero-actions button')).toEqual(['▶ Play', '⬆ Upgrade to $10', 'Patch notes']);
    expect($('.detail-upgrade-update-btn').classList.contains('btn-gold')).toBe(true);
  });

  it('a pending version: the pending row and the locked "What\'s new"; once reached neither', () => {
    const g = game('t', { ...older, changelog: '' });
    open(g);
    expect($('.detail-pending-text').textContent).toBe('Latest v2.0 · $15 tier');
    expect($('.detail-pending-upgrade-btn').textContent).toBe('⬆ Upgrade to $15');
    expect($('.version-entry--locked').textContent).toBe('v2.0 🔒 $15 tierA newer release is waiting at the $15 tier.⬆ Upgrade to $15 to unlock');
    expect($('.version-current-note').textContent).toBe('You currently have access to v1.0.');
    put('t', { path: '/g', installed: '2.0' });
    p.store.emit();
    expect($('.detail-pending')).toBeNull();
    expect($('.version-entry--locked')).toBeNull();
    expect($('.version-entry').textContent).toBe('v1.0 LatestNo changelog for this release.');
  });

  it('each upgrade button opens the upgrade page', async () => {
    put('t', { path: '/g' });
    open(game('t', { ...older, ...update, olderRelease: true, unlocked: false, requiredTier: 9 }));
    for (const selector of ['.detail-pending-upgrade-btn', '.whatsnew-upgrade-btn', '.detail-upgrade-update-btn']) $(selector).click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toHaveLength(3);
  });

  it('the upcoming line from the cached calendar: the soonest release still ahead', () => {
    p.calendar.setCalendarCache([
      { gameSlug: 't', version: '0.5', tier: 4, secondsUntil: 0 },
      { gameSlug: 't', version: '1.2', tier: 4, secondsUntil: 200_000 },
      { gameSlug: 't', version: '1.1', tier: 9, secondsUntil: 7_300 },
      { gameSlug: 'other', version: '9', tier: 1, secondsUntil: 10 },
    ]);
    open(game('t'));
    expect($('.detail-upcoming').textContent).toBe('⏳ Upcoming: v1.1 — $9 tier in 2h (subject to change)');
  });

  it.each([
    ['a banner', { banner: 'https://img.test/b.png', cover: 'https://img.test/c.png' }, "background-image: url('https://img.test/b.png');", true],
    ['a cover', { cover: 'https://img.test/c.png' }, "background-image: url('https://img.test/c.png');", true],
    ['an address that would end the CSS string', { banner: "https://img.test/x');background:url('https://evil.test/y" },
      "background-image: url('https://img.test/x%27%29;background:url%28%27https://evil.test/y');", true],
    ['no web address', { banner: 'javascript:alert(1)' }, 'background: linear-gradient(135deg, hsl(116,45%,14%) 0%, hsl(116,60%,7%) 100%);', false],
  ])('hero art: %s', (_, fields, style, withImage) => {
    open(game('t', fields));
    expect($('.detail-hero').getAttribute('style')).toBe(style);
    expect($('.detail-hero').classList.contains('detail-hero--img')).toBe(withImage);
  });

  it('escapes every text of the site', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    open(game('t', {
      title: hostile,
      version: hostile,
      description: hostile,
      changelog: hostile,
      screenshots: ['"><script>alert(1)</script>'],
      storeLinks: [{ name: hostile, url: '"><b>' }],
    }));
    expect(ma.querySelectorAll('script, img:not(.media-thumb)')).toHaveLength(0);
    expect([...ma.querySelectorAll('b')].every((b) => b.closest('.detail-meta'))).toBe(true);
    expect($('.detail-title').textContent).toBe(hostile);
    expect($('.store-link').dataset.url).toBe('"><b>');
  });

  it('opens at the top; later renders keep the scroll position', async () => {
    ma.scrollTop = 500;
    open(game('t'));
    expect(ma.scrollTop).toBe(0);
    expect($('.detail-view').className).toBe('detail-view view-enter');
    ma.scrollTop = 240;
    await settle();
    expect($('.detail-reviews .rev-rate')).not.toBeNull();
    p.store.toggleFavourite('t');
    expect(ma.scrollTop).toBe(240);
    expect($('.detail-view').className).toBe('detail-view');
  });

  it('the favourite toggle', () => {
    open(game('t'));
    expect([$('#detail-favourite').textContent, $('#detail-favourite').getAttribute('aria-pressed')]).toEqual(['♡ Favourite', 'false']);
    $('#detail-favourite').click();
    expect([$('#detail-favourite').textContent, $('#detail-favourite').getAttribute('aria-pressed')]).toEqual(['♥ Favourited', 'true']);
  });
});

describe('the platform row', () => {
  const g = game('t', { platforms: { pc: true, mac: true } });
  const row = () =>
    [...ma.querySelectorAll('.pp-btn')].map(
      (b) => `${b.dataset.plat}${b.classList.contains('active') ? '*' : ''}${b.disabled ? ' off' : ''}${b.querySelector('.pp-dot') ? ' dot' : ''} "${b.title}"`,
    );

  it('marks the current platform, the installed ones and the unavailable one', () => {
    put('t', { path: '/g/t/mac' }, 'mac');
    put('t', { path: '/g/t/android' }, 'android');
    open(g);
    expect(row()).toEqual(['pc* "PC"', 'mac dot "Mac — installed"', 'android off dot "Android — not available"']);
  });

  it('switching loads the other list, draws the game from it and keeps the scroll position', async () => {
    const macGame = game('t', { platforms: { pc: true, mac: true }, title: 'Tale for Mac' });
    const held = { resolve: null };
    ctx.selectPlatform.mockImplementation(
      (key) =>
        new Promise((resolve) => {
          held.resolve = () => {
            p.store.setPlatform(key);
            resolve([macGame]);
          };
        }),
    );
    open(g, { origin: 'browse' });
    ma.scrollTop = 300;
    ma.querySelector('[data-plat="mac"]').click();
    expect(ctx.selectPlatform).toHaveBeenCalledWith('mac');
    // The old page no longer follows the store while the switch runs.
    expect(p.store.subs.size).toBe(0);
    held.resolve();
    await settle();
    expect($('.detail-title').textContent).toBe('Tale for Mac');
    expect(row()[1]).toBe('mac* "Mac"');
    expect(ma.scrollTop).toBe(300);
    $('.detail-back').click();
  });

  it('does nothing for the current platform or an unavailable one', () => {
    open(g);
    ma.querySelector('[data-plat="pc"]').click();
    ma.querySelector('[data-plat="android"]').click();
    expect(ctx.selectPlatform).not.toHaveBeenCalled();
  });

  it('a failed switch says so and leaves the page usable on the same platform', async () => {
    ctx.selectPlatform.mockRejectedValue('Connection unavailable and no saved library for this platform. Connect once, then try again.');
    open(g);
    ma.scrollTop = 120;
    ma.querySelector('[data-plat="mac"]').click();
    await settle();
    expect(notices()).toEqual([
      "Couldn't switch platform: Connection unavailable and no saved library for this platform. Connect once, then try again.",
    ]);
    expect(row()[0]).toBe('pc* "PC"');
    expect(ma.scrollTop).toBe(120);
    // It follows the store again.
    p.store.toggleFavourite('t');
    expect($('#detail-favourite').getAttribute('aria-pressed')).toBe('true');
  });

  it('an answer after the user left is dropped, a failure too', async () => {
    let answer;
    ctx.selectPlatform.mockImplementation(() => new Promise((resolve, reject) => (answer = { resolve, reject })));
    open(g);
    ma.querySelector('[data-plat="mac"]').click();
    p.viewLife.leaveView();
    ma.innerHTML = 'elsewhere';
    answer.resolve([g]);
    await settle();
    expect(ma.innerHTML).toBe('elsewhere');
    open(g);
    ma.querySelector('[data-plat="mac"]').click();
    p.viewLife.leaveView();
    ma.innerHTML = 'elsewhere';
    answer.reject('offline');
    await settle();
    expect([ma.innerHTML, notices()]).toEqual(['elsewhere', []]);
  });

  it('android mode: no platform row, no folder row, and only "Save backups"', () => {
    put('t', { path: 'com.t' }, 'android');
    open(g, { platform: 'android' });
    expect($('.platform-row')).toBeNull();
    expect($('.install-bar-info')).toBeNull();
    expect(texts('.install-bar-actions button')).toEqual(['Save backups']);
  });
});

describe('the install bar', () => {
  it('not installed: the folder the install goes to with "Change", locate and the disabled file operations', () => {
    open(game('t'));
    expect(texts('.install-bar-info > *')).toEqual(['Install location', '/home/ann/Games/t/pc', 'Change']);
    expect(texts('.install-bar-actions button')).toEqual(['Locate existing files', 'Save backups', 'Verify files', 'Uninstall']);
    expect([$('.verify-btn').disabled, $('.uninstall-btn').disabled]).toEqual([true, true]);
  });

  it('a slug that names no folder: shown, with why it cannot be installed, and nothing installs it', () => {
    const hostile = game('../../../../tmp/outside');
    open(hostile);
    expect(texts('.install-bar-info > *')).toEqual([
      'This game can\'t be installed: the site names it "../../../../tmp/outside", which cannot be the name of a folder (it is empty, "." or "..", longer than 255 bytes, or holds "/", "\\" or a control character).',
    ]);
    expect(texts('.install-bar-actions button')).toEqual(['Save backups', 'Verify files', 'Uninstall']);
    for (const button of ma.querySelectorAll('.detail-primary-btn, .detail-primary-bar-btn')) {
      expect(button.disabled).toBe(true);
      button.click();
    }
    expect(actionCalls()).toEqual([]);
  });

  it('installed: the install path with "Open folder", which reveals it', async () => {
    put('t', { path: '/home/ann/Games/t/pc' });
    open(game('t'));
    expect(texts('.install-bar-info > *')).toEqual(['Install path', '/home/ann/Games/t/pc', '📂 Open folder']);
    $('.open-folder-btn').click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|reveal_item_in_dir')).toEqual([{ paths: ['/home/ann/Games/t/pc'] }]);
  });

  it('a new install shows the folder it goes to, under the chosen root', () => {
    p.store.installTargets.set('t|pc', '/mnt/big');
    put('t', { installing: true });
    open(game('t'));
    expect(texts('.install-bar-info > *')).toEqual(['Install path', '/mnt/big/t/pc']);
  });

  it.each([
    ['no total yet', { installing: true }, 'Preparing…', '0%', false],
    ['a total', { installing: true, progress: { done: 3 * 1048576, total: 12 * 1048576 } }, '25% · 3 MB / 12 MB', '25%', false],
    ['paused', { paused: true }, 'Paused', '0%', true],
  ])('progress: %s', (_, state, label, width, pauseDisabled) => {
    put('t', state);
    open(game('t'));
    expect($('.install-bar-label').textContent).toBe(label);
    expect($('.install-bar-progress-inner').style.width).toBe(width);
    expect($('.detail-pause-btn').disabled).toBe(pauseDisabled);
  });

  it('the hero shows the progress with rate and time left under the main action, moved in place', async () => {
    put('t', { installing: true, progress: { done: 256, total: 1024 } });
    open(game('t'));
    const hero = () => ma.querySelector('.detail-hero .detail-hero-progress');
    expect(hero().querySelector('.install-bar-progress-inner').style.width).toBe('25%');
    expect(hero().querySelector('.detail-hero-progress-label').textContent).toBe('Preparing · 25% · 256 B / 1 KB');
    const title = $('.detail-title');
    const sample = (transferred, sampledAt) => ({ attemptId: 'a', phase: 'downloading', transferred, transferTotal: 3 * 1048576, slug: 't', platform: 'pc', sampledAt });
    p.store.samples.set('t|pc', [sample(0, 1000), sample(1048576, 2000)]);
    seed(p.store, 't', { progress: { done: 512, total: 1024 } });
    p.store.emitProgress('t');
    expect($('.detail-title')).toBe(title);
    expect(hero().querySelector('.install-bar-progress-inner').style.width).toBe('50%');
    expect(hero().querySelector('.detail-hero-progress-label').textContent).toBe('Downloading · 1 MB/s · 2s download remaining · 50% · 512 B / 1 KB');
    $('.detail-pause-btn').click();
    expect(hero().querySelector('.detail-hero-progress-label').textContent).toBe('Paused');
  });

  it('the hero shows no progress while nothing installs', () => {
    put('t', { path: '/g/t/pc' });
    open(game('t'));
    expect(ma.querySelector('.detail-hero-progress')).toBeNull();
  });

  it('progress moves in place without a render, and pause and cancel reach the store', async () => {
    put('t', { installing: true });
    open(game('t'));
    const title = $('.detail-title');
    p.store.emitProgress('t');
    expect($('.install-bar-label').textContent).toBe('0% · 0 B / 0 B');
    seed(p.store, 't', { progress: { done: 512, total: 1024 } });
    p.store.emitProgress('t');
    expect([$('.install-bar-progress-inner').style.width, $('.install-bar-label').textContent]).toEqual(['50%', '50% · 512 B / 1 KB']);
    expect($('.detail-title')).toBe(title);
    p.standIn.calls.length = 0;
    $('.detail-pause-btn').click();
    expect($('.detail-primary-btn').textContent).toBe('▶ Resume');
    $('.detail-cancel-btn').click();
    await settle();
    [...document.querySelectorAll('.modal [data-answer="confirm"]')].at(-1).click();
    await settle();
    expect(actionCalls()).toEqual(['cancel_install', 'cancel_install', 'discard_partial']);
  });

  it('offline: update and verify are disabled with their title; play, uninstall and save backups stay', () => {
    put('t', { path: '/g' });
    open(game('t', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }), { offline: true });
    for (const selector of ['.detail-update-btn', '.verify-btn']) {
      expect([$(selector).disabled, $(selector).title]).toEqual([true, 'Reconnect to download repairs or updates.']);
    }
    expect([$('.detail-primary-btn').disabled, $('.uninstall-btn').disabled, $('.save-backups-btn').disabled]).toEqual([false, false, false]);
  });

  it('the version picker: only when opened installed and two or more targets answer', async () => {
    const targets = [
      { exe: 'game.sh', arch: 'x64', label: '64-bit' },
      { exe: 'lib/game-x86.sh', arch: 'x86', label: '32-bit' },
    ];
    p.standIn.answer('launch_targets', targets).answer('set_launch_exe', null);
    seed(p.store, 't', { record: { installPath: '/g', version: '1.0', launchExe: 'lib/game-x86.sh' } });
    open(game('t'));
    expect($('.arch-select')).toBeNull();
    await settle();
    expect(p.standIn.argsOf('launch_targets')).toEqual([{ slug: 't', platform: 'pc' }]);
    const select = $('.arch-select');
    expect([...select.options].map((o) => `${o.value}=${o.textContent}${o.hasAttribute('selected') ? '*' : ''}`)).toEqual([
      'game.sh=64-bit',
      'lib/game-x86.sh=32-bit*',
    ]);
    select.value = 'game.sh';
    select.dispatchEvent(new Event('change'));
    await settle();
    expect(p.standIn.argsOf('set_launch_exe')).toEqual([{ slug: 't', platform: 'pc', exe: 'game.sh' }]);

    p.standIn.answer('launch_targets', targets.slice(0, 1));
    open(game('t'));
    await settle();
    expect($('.arch-select')).toBeNull();

    unseed(p.store, 't');
    p.standIn.calls.length = 0;
    open(game('t'));
    await settle();
    expect(p.standIn.argsOf('launch_targets')).toEqual([]);
  });

  it('a failed version choice shows its notice', async () => {
    p.standIn
      .answer('launch_targets', [{ exe: 'a.sh', arch: 'x64', label: '64-bit' }, { exe: 'b.sh', arch: 'x86', label: '32-bit' }])
      .fail('set_launch_exe', 'not a valid launcher exe for this game');
    put('t', { path: '/g' });
    open(game('t'));
    await settle();
    $('.arch-select').dispatchEvent(new Event('change'));
    await settle();
    expect(notices()).toEqual(["Couldn't set version: not a valid launcher exe for this game"]);
  });
});

describe('focus and announcements', () => {
  const announced = async () => {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return document.getElementById('vmq-announcer')?.textContent ?? null;
  };

  it('keeps the focus on the control as drawn again after Install, Pause and Resume', async () => {
    p.standIn.hold('install_game');
    p.standIn.answer('cancel_install', null);
    put('t');
    open(game('t'));
    $('.detail-primary-btn').focus();
    $('.detail-primary-btn').click();
    await settle();
    expect([document.activeElement.className, document.activeElement.textContent]).toEqual([
      'btn-primary btn-lg detail-primary-btn',
      'Installing…',
    ]);
    $('.detail-pause-btn').focus();
    $('.detail-pause-btn').click();
    await settle();
    // Pause is disabled once paused: the focus goes to Resume beside it.
    expect([document.activeElement.className, document.activeElement.textContent]).toEqual([
      'btn-primary detail-primary-bar-btn',
      '▶ Resume',
    ]);
    $('.detail-primary-btn').focus();
    $('.detail-primary-btn').click();
    await settle();
    expect(document.activeElement.classList.contains('detail-primary-btn')).toBe(true);
  });

  it('gives the focus back to Verify as drawn again when its notice closes with Escape, and announces the result', async () => {
    p.standIn.answer('verify_game', { missing: 0, mismatched: 0 }).answer('installed_records', []);
    put('t', { path: '/g' });
    open(game('t'));
    $('.verify-btn').focus();
    $('.verify-btn').click();
    await settle();
    await settle();
    expect(await announced()).toBe('Verify: All files OK.');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(document.activeElement.classList.contains('verify-btn')).toBe(true);
  });

  it('offline, an unfinished update says in the page why it cannot be resumed', () => {
    put('t', { path: '/g' });
    p.store.records.get('t|pc').unfinishedUpdate = '2.0';
    open(game('t', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }), { offline: true });
    const note = $('#detail-offline-note');
    expect(note.textContent).toContain('reconnect to resume it');
    expect($('.detail-primary-btn').disabled).toBe(true);
    expect($('.detail-primary-btn').getAttribute('aria-describedby')).toBe('detail-offline-note');
  });
});

describe('the file operations', () => {
  it.each([
    // A folder that verifies whole may have had an unfinished update cleared: the records are read again.
    ['all files fine', { missing: 0, mismatched: 0 }, null, ['Verify: All files OK.'], ['installed_records']],
    ['damage repairs', { missing: 2, mismatched: 1 }, null, ['Verify: 2 missing, 1 corrupted — repairing…'], ['install_game']],
    ['a failure', null, 'game is not installed', ['Verify failed: game is not installed'], []],
  ])('verify: %s', async (_, report, failure, shown, followUp) => {
    p.standIn.hold('install_game');
    if (failure) p.standIn.fail('verify_game', failure);
    else p.standIn.answer('verify_game', report);
    put('t', { path: '/g' });
    open(game('t'));
    p.standIn.calls.length = 0;
    $('.verify-btn').click();
    await settle();
    await settle();
    expect(notices()).toEqual(shown);
    expect(actionCalls()).toEqual(['verify_game', ...followUp]);
  });

  it('uninstall asks first; a refusal keeps the game, a failure shows its notice', async () => {
    p.standIn.fail('uninstall_game', 'Close the game or wait for its current operation to finish.');
    put('t', { path: '/g' });
    open(game('t', { title: 'Tale' }));
    $('.uninstall-btn').click();
    const dialog = document.querySelector('.modal-sm');
    expect(dialog.querySelector('h3').textContent).toBe('Uninstall Tale?');
    expect(dialog.querySelector('.modal-body').textContent).toBe('This permanently deletes the downloaded game files from your disk.');
    expect(dialog.querySelector('[data-answer="confirm"]').className).toBe('btn-primary btn-danger-solid');
    dialog.querySelector('[data-answer="cancel"]').click();
    await settle();
    expect(p.standIn.argsOf('uninstall_game')).toEqual([]);
    $('.uninstall-btn').click();
    [...document.querySelectorAll('[data-answer="confirm"]')].at(-1).click();
    await settle();
    await settle();
    expect(notices().at(-1)).toBe('Uninstall failed: Close the game or wait for its current operation to finish.');
  });

  it.each([
    ['a version from the folder', { version: '1.0', files: 12 }, 'Located: Added 12 files (v1.0). You can play it now.'],
    ['no version', { version: '', files: 3 }, 'Located: Added 3 files. You can play it now.'],
  ])('locate: %s', async (_, result, shown) => {
    p.standIn.answer('plugin:dialog|open', '  /home/ann/Old/tale  ').answer('locate_existing', result);
    open(game('t'));
    $('.locate-btn').click();
    await settle();
    await settle();
    expect(p.standIn.argsOf('plugin:dialog|open')).toEqual([
      { options: { directory: true, defaultPath: '/home/ann/Games', title: 'Locate existing game folder' } },
    ]);
    expect(p.standIn.argsOf('locate_existing')).toEqual([{ slug: 't', platform: 'pc', folder: '/home/ann/Old/tale' }]);
    expect(notices()).toEqual([shown]);
    // The located game is installed: closing the notice leaves the focus on its main action.
    document.querySelector('.modal-close').click();
    expect(document.activeElement).toBe($('.detail-primary-bar-btn'));
  });

  it('locate: while the folder is hashed, its progress counts files, not bytes', async () => {
    p.standIn.answer('plugin:dialog|open', '/home/ann/Old/tale');
    const held = p.standIn.hold('locate_existing');
    open(game('t'));
    $('.locate-btn').click();
    await held.arrived;
    p.store.onInstallProgress({ slug: 't', platform: 'pc', done: 3, total: 8, label: 'Hashing' });
    expect(texts('[data-proglabel="t"]')).toEqual(['38% · 3 / 8 files']);
    expect(texts('[data-herolabel="t"]')).toEqual(['Preparing · 38% · 3 / 8 files']);
    p.store.emit();
    expect(texts('[data-proglabel="t"]')).toEqual(['38% · 3 / 8 files']);
    held.resolve({ version: '1.0', files: 8 });
    await settle();
  });

  it('locate: a cancelled dialog does nothing, a failure shows its notice', async () => {
    open(game('t'));
    $('.locate-btn').click();
    await settle();
    expect(p.standIn.argsOf('locate_existing')).toEqual([]);
    p.standIn.answer('plugin:dialog|open', '/x').fail('locate_existing', 'No game executable found in that folder.');
    $('.locate-btn').click();
    await settle();
    await settle();
    expect(notices()).toEqual(['Locate failed: No game executable found in that folder.']);
    expect($('.detail-primary-btn').textContent).toBe('⬇ Install v1.0');
  });

  it('"Change" sets the game\'s install root; a blank answer changes nothing', async () => {
    open(game('t'));
    p.standIn.answer('plugin:dialog|open', '   ');
    $('.install-target-btn').click();
    await settle();
    expect(p.store.installTargetFor('t')).toBe('/home/ann/Games');
    p.standIn.answer('plugin:dialog|open', ' /mnt/big ');
    $('.install-target-btn').focus();
    $('.install-target-btn').click();
    await settle();
    // Back on "Change", as drawn now, after the chooser.
    expect(document.activeElement).toBe($('.install-target-btn'));
    expect(p.standIn.argsOf('plugin:dialog|open').at(-1)).toEqual({
      options: { directory: true, defaultPath: '/home/ann/Games', title: 'Choose where to install' },
    });
    expect(texts('.install-bar-info > *')).toEqual(['Install location', '/mnt/big/t/pc', 'Change']);
  });

  it('"Save backups" opens the panel for the game on the current platform', () => {
    const panel = vi.fn();
    stubs.openSaveBackups = panel;
    open(game('t', { title: 'Tale' }));
    $('.save-backups-btn').click();
    expect(panel).toHaveBeenCalledWith('t', 'pc', 'Tale');
  });
});

describe('about, what\'s new and navigation', () => {
  it('shows the description, the meta line, screenshots in the lightbox and store links', async () => {
    const releaseDate = Date.UTC(2025, 0, 15) / 1000;
    open(game('t', {
      description: 'A tale.',
      requiredTier: 4,
      releaseDate,
      changelog: '- one\n- two',
      screenshots: ['http://127.0.0.1:9/s1.png', 'http://127.0.0.1:9/s2.png'],
      storeLinks: [{ name: 'Itch', url: 'https://itch.test/tale' }],
    }));
    expect($('.detail-desc').textContent).toBe('A tale.');
    expect($('.detail-meta').textContent).toBe('Platform PC · Required tier $5');
    expect([...ma.querySelectorAll('.media-thumb')].map((i) => i.alt)).toEqual(['Screenshot 1', 'Screenshot 2']);
    expect($('.version-date').textContent).toBe(
      `Released ${new Date(releaseDate * 1000).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' })}`,
    );
    expect($('.changelog-text').textContent).toBe('- one\n- two');
    // Each picture is a button: Tab reaches it and Enter opens it, as a click does.
    const thumbs = [...ma.querySelectorAll('.media-strip button')];
    expect(thumbs.map((b) => [b.type, b.getAttribute('aria-label'), b.tabIndex])).toEqual([
      ['button', 'Screenshot 1', 0],
      ['button', 'Screenshot 2', 0],
    ]);
    thumbs[1].click();
    expect(document.querySelector('.lightbox img').getAttribute('src')).toBe('http://127.0.0.1:9/s2.png');
    $('.store-link').click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://itch.test/tale' }]);
  });

  it('without a description or a changelog: their muted texts, no screenshot or link headings', () => {
    open(game('t'));
    expect(texts('.detail-about h3')).toEqual(['About']);
    expect($('.detail-desc').textContent).toBe('No description available.');
    expect($('.version-entry').textContent).toBe('v1.0 LatestNo changelog for this release.');
  });

  it('"Patch notes" opens them in a modal', () => {
    open(game('t', { title: 'Tale', patchNotes: 'Line 1\n<b>Line 2</b>' }));
    $('.detail-notes-btn').click();
    expect(document.querySelector('.modal h3').textContent).toBe('Tale — v1.0 patch notes');
    expect(document.querySelector('.modal .changelog-text').textContent).toBe('Line 1\n<b>Line 2</b>');
  });

  it.each([[undefined, 'home'], ['library', 'library'], ['browse', 'browse']])('"← Back" from origin %s opens %s', (origin, target) => {
    const navigate = vi.fn();
    p.shell.renderShell(document.createElement('div'), me, { onNavigate: navigate });
    open(game('t'), { origin });
    $('.detail-back').click();
    expect(navigate).toHaveBeenCalledWith(target);
  });
});

describe('the controls across redraws', () => {
  const favourite = () => p.store.isFavourite('t');

  it('a store change redraws the page, its reviews among it, without binding anything again', async () => {
    p.standIn.answer('get_reviews', { ...EMPTY_REVIEWS, reviews: [{ gameVersion: '1.0', perspective: 'player', text: 'Fine.' }] });
    open(game('t'));
    await settle();
    expect($('.detail-reviews .rev-fver')).not.toBeNull();
    const added = vi.spyOn(Element.prototype, 'addEventListener');
    p.store.emit();
    p.store.emit();
    const bound = added.mock.contexts.length;
    added.mockRestore();
    expect(bound).toBe(0);
    $('#detail-favourite').click();
    expect(favourite()).toBe(true);
  });

  it('the page drawn last answers; after the view is left none does', () => {
    const navigate = vi.fn();
    p.shell.renderShell(document.createElement('div'), me, { onNavigate: navigate });
    open(game('t'), { origin: 'library' });
    open(game('t'), { origin: 'browse' });
    $('.detail-back').click();
    expect(navigate.mock.calls).toEqual([['browse']]);

    p.viewLife.leaveView();
    $('#detail-favourite').click();
    $('.detail-back').click();
    expect(favourite()).toBe(false);
    expect(navigate.mock.calls).toEqual([['browse']]);
  });
});

describe('the reviews of the page', () => {
  it('asks once on opening and draws them when they arrive', async () => {
    p.standIn.answer('get_reviews', { ...EMPTY_REVIEWS, summary: { avg: 4, ratingCount: 2, reviewCount: 0 } });
    open(game('t'));
    expect($('.detail-reviews').textContent).toBe('ReviewsLoading reviews…');
    await settle();
    expect($('.ov-num').textContent).toBe('4.0/5');
    expect(p.standIn.argsOf('get_reviews')).toEqual([{ slug: 't' }]);
  });

  it('offline: not asked at all', async () => {
    open(game('t'), { offline: true });
    await settle();
    expect(p.standIn.argsOf('get_reviews')).toEqual([]);
    expect($('.detail-reviews').textContent).toBe('ReviewsReconnect to read or write reviews.');
  });

  it('a failed load says so instead of loading for ever', async () => {
    p.standIn.fail('get_reviews', 'HTTP 502');
    open(game('t'));
    await settle();
    expect($('.detail-reviews').textContent).toBe("ReviewsCouldn't load reviews.");
  });

  it('a site that never answers ends the same way', async () => {
    vi.useFakeTimers();
    p.standIn.hold('get_reviews');
    open(game('t'));
    await vi.advanceTimersByTimeAsync(15_000);
    expect($('.detail-reviews').textContent).toBe("ReviewsCouldn't load reviews.");
  });

  it('an answer after the page was left is not drawn', async () => {
    const held = p.standIn.hold('get_reviews');
    open(game('t'));
    p.viewLife.leaveView();
    ma.innerHTML = 'elsewhere';
    held.resolve(EMPTY_REVIEWS);
    await settle();
    expect(ma.innerHTML).toBe('elsewhere');
  });

  it('a saved review reloads them', async () => {
    p.standIn.answer('submit_review', null);
    put('t', { path: '/g' });
    open(game('t'));
    await settle();
    p.standIn.answer('get_reviews', { ...EMPTY_REVIEWS, mine: [{ version: '1.0', displayVersion: '', rating: 5, reviewText: '', perspective: '' }] });
    $('.rev-rate').click();
    document.querySelector('.rate-modal [data-star="5"]').click();
    document.querySelector('.rate-save').click();
    await settle();
    await settle();
    expect(p.standIn.argsOf('get_reviews')).toHaveLength(2);
    expect($('.rev-rate').textContent).toBe(' Edit your review');
  });
});
