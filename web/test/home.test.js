import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { seed } from './support/seed.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const DAY = 86_400;
const NOW = Date.UTC(2025, 5, 20, 12);
const nowS = NOW / 1000;
const me = { userId: 7, name: 'Ann', tier: 4, source: '' };
const ctx = { osFamily: 'pc', selectPlatform: async () => [] };

let p;
let sel;
let home;
let ma;
beforeEach(async () => {
  p = await freshPages();
  sel = await import('../src/home-selections.js');
  home = await import('../src/home.js');
  ma = document.createElement('main');
  document.body.appendChild(ma);
  p.store.setSession(7, false);
});
afterEach(() => vi.useRealTimers());

const slugs = (list) => list.map((g) => g.slug);
const statusFrom = (map) => (slug) => map[slug] ?? 'not-installed';

describe('the selections', () => {
  it.each([
    ['exactly 14 days ago is new', nowS - 14 * DAY, true],
    ['a second more is not', nowS - 14 * DAY - 1, false],
    ['released this instant', nowS, true],
    ['a release date in the future is not new', nowS + 60, false],
    ['no release date', null, false],
  ])('new releases: %s', (_, releaseDate, isNew) => {
    expect(slugs(sel.newReleases([game('g', { releaseDate })], NOW))).toEqual(isNew ? ['g'] : []);
  });

  it('a future release that is unlocked and not installed is available content', () => {
    const games = [game('future', { releaseDate: nowS + DAY }), game('new', { releaseDate: nowS - DAY }), game('locked', { unlocked: false }), game('installed')];
    expect(slugs(sel.availableContent(games, statusFrom({ installed: 'installed' }), NOW))).toEqual(['future']);
  });

  it.each([
    ['the newest releases first, at most five, fresh', Array.from({ length: 7 }, (_, i) => game(`n${i}`, { releaseDate: nowS - DAY, updatedAt: `2025-06-1${i}` })),
      ['n6', 'n5', 'n4', 'n3', 'n2'], true],
    ['no new release: updates of the last 31 days by their day, not fresh', [
      game('old', { updatedAt: '2025-05-19T23:59:59Z' }),
      game('edge', { updatedAt: '2025-05-20T00:00:00Z' }),
      game('recent', { updatedAt: '2025-06-19T08:00:00Z' }),
      game('never', { updatedAt: '' }),
    ], ['recent', 'edge'], false],
    ['nothing new or recent: no hero', [game('old', { updatedAt: '2024-01-01' })], [], false],
  ])('hero: %s', (_, games, expected, isFresh) => {
    const hero = sel.heroGames(games, NOW);
    expect([slugs(hero.games), hero.isFresh]).toEqual([expected, isFresh]);
  });

  it('updates ready, installed and locked by tier', () => {
    const games = [
      game('upd', { updatedAt: '2025-01-01' }),
      game('upd-gated', { unlocked: false }),
      game('inst', { updatedAt: '2025-01-02' }),
      game('playing', { updatedAt: '2025-01-03' }),
      game('t9-old', { unlocked: false, requiredTier: 9, updatedAt: '2025-01-01' }),
      game('t9-new', { unlocked: false, requiredTier: 9, updatedAt: '2025-02-01' }),
      game('t4', { unlocked: false, requiredTier: 4 }),
    ];
    const status = statusFrom({ upd: 'update-available', 'upd-gated': 'update-available', inst: 'installed', playing: 'playing' });
    expect(slugs(sel.updatesReady(games, status))).toEqual(['upd']);
    expect(slugs(sel.installedGames(games, status))).toEqual(['playing', 'inst']);
    expect(slugs(sel.lockedByTier(games))).toEqual(['upd-gated', 't4', 't9-new', 't9-old']);
  });

  it('upcoming: the soonest entry of each game still ahead, soonest first', () => {
    const entries = [
      { gameSlug: 'a', version: '2', secondsUntil: 900 },
      { gameSlug: 'b', version: '1', secondsUntil: 500 },
      { gameSlug: 'a', version: '1', secondsUntil: 100 },
      { gameSlug: 'c', version: '1', secondsUntil: 0 },
      { gameSlug: 'd', version: '1', secondsUntil: -1 },
    ];
    expect(sel.upcomingByGame(entries).map((e) => `${e.gameSlug}${e.version}`)).toEqual(['a1', 'b1']);
  });

  it.each([
    ['a bullet of each kind, an empty line, a plain line: the first three', '- dash item\n\n• bullet item\r\n  *  star item  \nplain line', ['dash item', 'bullet item', 'star item']],
    ['one bullet only is removed', '-- twice', ['- twice']],
    ['nothing', '', []],
    ['no text at all', undefined, []],
  ])('changelog chips: %s', (_, text, chips) => {
    expect(sel.changelogChips(text)).toEqual(chips);
  });

  it.each([
    [0, 'Today'],
    [1, 'Yesterday'],
    [13, '13 days ago'],
    [14, '2 weeks ago'],
    [20, '2 weeks ago'],
    [21, '3 weeks ago'],
    [-2, 'Today'],
  ])('%i days ago: %s', (days, label) => {
    expect(sel.daysAgoLabel(nowS - days * DAY - 60, NOW)).toBe(label);
  });

  it('no release date: no days-ago text', () => {
    expect(sel.daysAgoLabel(null, NOW)).toBe('');
  });
});

// The home view, with the page's clock at NOW.
function render(games, { offline = false } = {}) {
  p.store.setCatalog(games);
  p.store.setSession(7, offline);
  home.renderHome(ma, games, me, ctx);
}

const shelves = () =>
  [...ma.querySelectorAll('.shelf')].map(
    (s) => `${s.querySelector('h3').textContent} | ${[...s.querySelectorAll('.cv')].map((c) => c.dataset.slug ?? c.getAttribute('aria-label')).join(' ')}`,
  );
const slides = () => [...ma.querySelectorAll('.hero-slide')].map((s) => `${s.dataset.slug}${s.classList.contains('active') ? '*' : ''}`);
const activeDot = () => [...ma.querySelectorAll('.hero-dot')].findIndex((d) => d.classList.contains('active'));

describe('the home view', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(NOW);
  });

  it('shows the shelves in their order, each with its count and see-all target', () => {
    const games = [
      game('fresh', { releaseDate: nowS - DAY }),
      game('upd', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }),
      game('inst'),
      game('locked', { unlocked: false, requiredTier: 9 }),
      game('owned', { unlocked: false, requiredTier: 9 }),
      game('avail'),
    ];
    for (const slug of ['upd', 'inst', 'owned']) seed(p.store, slug, { record: { installPath: `/g/${slug}`, version: '1.0' } });
    p.calendar.setCalendarCache([{ gameSlug: 'soon', title: 'Soon', version: '0.1', coverUrl: '', tier: 4, secondsUntil: 3 * DAY + 5 }]);
    render(games);
    expect(shelves()).toEqual([
      '✦ New releases 1 | fresh',
      '↑ Updates ready 1 | upd',
      '▶ Installed 2 | inst owned',
      '🔒 Unlock more — higher tiers 1 | locked',
      '🗓 Coming soon 1 | Upcoming: Soon v0.1, in 3d, $4 tier',
      '✓ Available content 1 | avail',
    ]);
    expect([...ma.querySelectorAll('.shelf-seeall')].map((b) => `${b.dataset.goto}:${b.textContent}`)).toEqual([
      'browse:See all →', 'updates:See all →', 'browse:See all →', 'browse:See all →', 'calendar:Calendar →', 'browse:See all →',
    ]);
    expect(ma.querySelector('.shelf-head--new h3').textContent).toBe('✦ New releases 1');
    expect(ma.querySelector('.empty-msg')).toBeNull();
  });

  it('offline: no updates shelf', () => {
    const games = [game('upd', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] })];
    seed(p.store, 'upd', { record: { installPath: '/g', version: '1.0' } });
    render(games);
    expect(shelves()).toEqual(['↑ Updates ready 1 | upd']);
    render(games, { offline: true });
    expect(shelves()).toEqual([]);
    expect(ma.querySelector('.empty-msg').textContent).toBe('No games available yet. Try Refresh.');
  });

  it('favourites and recently played come first and alone still show the empty message', async () => {
    const prefs = await import('../src/preferences.js');
    // Installed builds of games above the member's tier with a newer version waiting:
    // on no fixed shelf.
    const behind = { unlocked: false, version: '2.0', versionsNewestFirst: ['2.0', '1.0'] };
    const games = [game('fav'), game('played', behind), game('played-no-path', behind), game('played-earlier', behind), game('never-played', behind)];
    p.store.toggleFavourite('fav');
    seed(p.store, 'fav', { paused: true });
    for (const slug of ['played', 'played-no-path', 'played-earlier', 'never-played']) {
      seed(p.store, slug, { record: { installPath: slug === 'played-no-path' ? '' : `/g/${slug}`, version: '1.0' } });
    }
    prefs.recordLastPlayed(7, 'played', 5000);
    prefs.recordLastPlayed(7, 'played-no-path', 9000);
    prefs.recordLastPlayed(7, 'played-earlier', 1000);
    render(games);
    expect(shelves()).toEqual(['Favourites 1 | fav', 'Recently played 2 | played played-earlier']);
    expect(ma.querySelector('.home-scroll').lastElementChild.textContent).toBe('No games available yet. Try Refresh.');
  });

  it('recently played holds at most eight', async () => {
    const prefs = await import('../src/preferences.js');
    const games = Array.from({ length: 10 }, (_, i) => game(`p${i}`));
    games.forEach((g, i) => {
      seed(p.store, g.slug, { record: { installPath: `/g/${g.slug}`, version: '1.0' } });
      prefs.recordLastPlayed(7, g.slug, 1000 + i);
    });
    render(games);
    expect(shelves()[0]).toBe('Recently played 8 | p9 p8 p7 p6 p5 p4 p3 p2');
  });

  it('an empty catalogue: only the empty message', () => {
    render([]);
    expect(ma.querySelector('.home-scroll').textContent).toBe('No games available yet. Try Refresh.');
    expect(ma.querySelector('.hero-carousel')).toBeNull();
  });

  it('a coming-soon card is static: no handler, its art and texts', () => {
    p.calendar.setCalendarCache([
      { gameSlug: 'ab', title: 'A<b>', version: '1', coverUrl: '', tier: 4, secondsUntil: 7200 },
      { gameSlug: 'cd', title: 'C', version: '2', coverUrl: "http://127.0.0.1:9/c.png'); x:url('y", tier: 9, secondsUntil: 100 },
    ]);
    render([]);
    const [covered, plain] = [...ma.querySelectorAll('.cv--soon')];
    expect(covered.querySelector('.cv-art-bg').getAttribute('style')).toBe(
      "background-image: url('http://127.0.0.1:9/c.png%27%29;%20x:url%28%27y'), linear-gradient(160deg, hsl(199,40%,20%) 0%, hsl(199,55%,9%) 100%);",
    );
    // The title waits behind the cover for a cover that fails or is blurred.
    expect([covered.querySelector('.cv-title').textContent, covered.querySelector('.cv-art').className]).toEqual(['C', 'cv-art cv-art--cover']);
    expect(plain.querySelector('.cv-art-bg').getAttribute('style')).toBe('background: linear-gradient(160deg, hsl(195,40%,20%) 0%, hsl(195,55%,9%) 100%);');
    expect(plain.querySelector('.cv-title').textContent).toBe('A<b>');
    expect([plain.querySelector('.cv-soon-tier').textContent, plain.querySelector('.cv-soon-when').textContent, plain.querySelector('.cv-footer').textContent]).toEqual(['$4', 'in 2h', 'v1']);
    expect(covered.querySelector('.cv-soon-when').textContent).toBe('soon');
    expect([plain.hasAttribute('data-slug'), plain.getAttribute('role')]).toEqual([false, 'img']);
  });

  it('"See all" opens its view', () => {
    const navigate = vi.fn();
    p.shell.renderShell(document.createElement('div'), me, { onNavigate: navigate });
    render([game('fresh', { releaseDate: nowS - DAY })]);
    ma.querySelector('.shelf-seeall').click();
    expect(navigate).toHaveBeenCalledWith('browse');
  });
});

describe('the hero', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(NOW);
  });

  const recent = (n) =>
    Array.from({ length: n }, (_, i) => game(`g${i}`, { releaseDate: nowS - (i + 1) * DAY, updatedAt: `2025-06-1${9 - i}` }));

  it('rotates every 6 s, wraps, and a dot shows its slide and restarts the interval', () => {
    render(recent(3));
    expect(slides()).toEqual(['g0*', 'g1', 'g2']);
    expect([...ma.querySelectorAll('.hero-dot')].map((d) => `${d.dataset.i}:${d.getAttribute('aria-label')}`)).toEqual(['0:Slide 1', '1:Slide 2', '2:Slide 3']);
    vi.advanceTimersByTime(5999);
    expect(activeDot()).toBe(0);
    vi.advanceTimersByTime(1);
    expect([activeDot(), slides()]).toEqual([1, ['g0', 'g1*', 'g2']]);
    vi.advanceTimersByTime(12_000);
    expect(activeDot()).toBe(0);
    vi.advanceTimersByTime(4000);
    ma.querySelectorAll('.hero-dot')[2].click();
    expect(activeDot()).toBe(2);
    vi.advanceTimersByTime(5999);
    expect(activeDot()).toBe(2);
    vi.advanceTimersByTime(1);
    expect(activeDot()).toBe(0);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('hides the slides not shown from the keyboard, and holds the slide that has the focus', () => {
    render(recent(3));
    const inert = () => [...ma.querySelectorAll('.hero-slide')].map((s) => s.inert);
    expect(inert()).toEqual([false, true, true]);
    vi.advanceTimersByTime(6000);
    expect(inert()).toEqual([true, false, true]);
    ma.querySelectorAll('.hero-action-btn')[1].focus();
    vi.advanceTimersByTime(18_000);
    expect([activeDot(), document.activeElement.closest('.hero-slide').dataset.slug]).toEqual([1, 'g1']);
    // A redraw keeps the focus on the slide's button as drawn again.
    p.store.emit();
    expect([activeDot(), document.activeElement.closest('.hero-slide')?.dataset.slug]).toEqual([1, 'g1']);
    document.activeElement.blur();
    vi.advanceTimersByTime(6000);
    expect(activeDot()).toBe(2);
  });

  it('one slide: no dots and no rotation', () => {
    render(recent(1));
    expect(ma.querySelector('.hero-dots')).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a store change keeps the shown slide, wrapped into the new range', () => {
    const games = recent(4);
    render(games);
    vi.advanceTimersByTime(18_000);
    expect(activeDot()).toBe(3);
    p.store.emit();
    expect([activeDot(), vi.getTimerCount()]).toEqual([3, 1]);
    // Three slides now: the fourth wraps round to the first.
    games.pop();
    p.store.emit();
    expect(slides()).toEqual(['g0*', 'g1', 'g2']);
  });

  it('leaving stops the rotation, and a new home view never runs two', () => {
    render(recent(3));
    home.renderHome(ma, recent(3), me, ctx);
    expect(vi.getTimerCount()).toBe(1);
    p.viewLife.leaveView();
    expect(vi.getTimerCount()).toBe(0);
    expect(p.store.subs.size).toBe(0);
  });

  const slide = (fields, state = {}) => {
    const g = game('h', { releaseDate: nowS - 2 * DAY, ...fields });
    const record = state.installed ? { installPath: '/g/h', version: state.installed } : undefined;
    if (record && state.unfinished !== undefined) record.unfinishedUpdate = state.unfinished;
    seed(p.store, 'h', { record, playing: state.playing, installing: state.installing });
    render([g], { offline: state.offline ?? false });
    const s = ma.querySelector('.hero-slide');
    return {
      classes: [...s.classList].filter((c) => c !== 'hero-slide' && c !== 'active'),
      ribbon: s.querySelector('.hero-ribbon').textContent,
      chips: [...s.querySelectorAll('.hero-chip')].map((c) => c.textContent),
      buttons: [...s.querySelectorAll('.hero-actions button')].map((b) => `${b.textContent}${b.disabled ? ' (off)' : ''}`),
    };
  };
  const older = { olderRelease: true, pending: { version: '2.0', unlockTier: 14, unlocksAt: null }, versionsNewestFirst: ['2.0', '1.0'] };

  it.each([
    ['fresh', {}, {}, { classes: [], ribbon: '✦ JUST DROPPEDv1.0 · 2 days ago', chips: ['v1.0 · PC · Free tier'], buttons: ['⬇ Install v1.0'] }],
    ['locked', { unlocked: false, requiredTier: 4, changelog: '- a\n- b\n- c\n- d' }, {},
      { classes: ['hero--locked'], ribbon: '🔒 UNLOCK AT $5 TIERv1.0', chips: ['a', 'b', 'c'], buttons: ['⬆ Upgrade to $5 to unlock'] }],
    ['older build', { ...older }, { installed: '1.0' },
      { classes: ['hero--gated'], ribbon: '↓ OLDER BUILD · LATEST v2.0 AT $15you have v1.0', chips: ['v1.0 · PC · Free tier'], buttons: ['▶ Play', '⬆ Upgrade to $15'] }],
    ['older build, pending reached', { ...older, patchNotes: 'Notes' }, { installed: '2.0' },
      { classes: [], ribbon: '✦ JUST DROPPEDv1.0 · 2 days ago', chips: ['v1.0 · PC · Free tier'], buttons: ['▶ Play', "What's new"] }],
    ['playing', {}, { installed: '1.0', playing: true }, { classes: [], ribbon: '✦ JUST DROPPEDv1.0 · 2 days ago', chips: ['v1.0 · PC · Free tier'], buttons: ['■ Stop'] }],
    ['an update that did not finish', {}, { installed: '1.0', unfinished: '' }, { classes: [], ribbon: '✦ JUST DROPPEDv1.0 · 2 days ago', chips: ['v1.0 · PC · Free tier'], buttons: ['⬆ Resume update'] }],
    ['installing', {}, { installing: true }, { classes: [], ribbon: '✦ JUST DROPPEDv1.0 · 2 days ago', chips: ['v1.0 · PC · Free tier'], buttons: ['Installing… (off)'] }],
    ['offline, not installed', {}, { offline: true }, { classes: [], ribbon: '✦ JUST DROPPEDv1.0 · 2 days ago', chips: ['v1.0 · PC · Free tier'], buttons: ['⬇ Install v1.0 (off)'] }],
  ])('a slide: %s', (_, fields, state, expected) => {
    expect(slide(fields, state)).toEqual(expected);
  });

  it('recently updated games carry their own ribbon, and art goes through cssUrl', () => {
    render([game('u', { updatedAt: '2025-06-10', banner: "https://img.test/b.png');color:red;x:url('", cover: 'https://img.test/c.png' })]);
    const s = ma.querySelector('.hero-slide');
    expect(s.querySelector('.hero-ribbon').textContent).toBe('RECENTLY UPDATEDv1.0');
    expect(s.querySelector('.hero-ribbon').getAttribute('style')).toBe('background:rgba(122,104,245,.85);box-shadow:none;');
    expect(s.getAttribute('style')).toBe("background-image: url('https://img.test/b.png%27%29;color:red;x:url%28%27');");
    expect(s.classList.contains('hero--img')).toBe(true);
    render([game('u', { updatedAt: '2025-06-10' })]);
    expect(ma.querySelector('.hero-slide').getAttribute('style')).toBe('background: linear-gradient(120deg, hsl(117,45%,15%) 0%, hsl(117,60%,8%) 100%);');
  });

  it('the buttons act on their slide\'s game', async () => {
    vi.useRealTimers();
    p.standIn.answer('plugin:opener|open_url', null).hold('install_game');
    localStorage.setItem('vmq_install_dir', '/home/ann/Games');
    const games = [
      game('older', { ...older, title: 'Older', releaseDate: Date.now() / 1000 - DAY }),
      game('notes', { title: 'Notes', patchNotes: 'Fixed <things>', releaseDate: Date.now() / 1000 - 2 * DAY }),
    ];
    render(games);
    ma.querySelector('.hero-upgrade-btn').click();
    ma.querySelector('.hero-notes-btn').click();
    expect(document.querySelector('.modal h3').textContent).toBe('Notes — v1.0 patch notes');
    expect(document.querySelector('.modal .changelog-text').textContent).toBe('Fixed <things>');
    ma.querySelectorAll('.hero-action-btn')[1].click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://velmora.quenwick.com/#download-hub' }]);
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 'notes', platform: 'pc', installDir: '/home/ann/Games/notes/pc' }]);
    expect(ma.querySelectorAll('.hero-action-btn')[1].getAttribute('aria-label')).toBe('Installing… — Notes');
  });
});
