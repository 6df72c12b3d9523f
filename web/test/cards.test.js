import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { platformChipsHtml, ratingChipHtml } from '../src/card-markup.js';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { seed } from './support/seed.js';
import { resetStubs, withStubs } from './support/stubs.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));
const stubs = vi.hoisted(() => ({}));
vi.mock('../src/game-page.js', async (real) => withStubs(await real(), stubs, ['renderGamePage']));

let p;
beforeEach(async () => {
  resetStubs(stubs);
  p = await freshPages();
});
afterEach(() => vi.useRealTimers());

// Puts one game's install state into the store the way the install flow leaves it.
// `unfinished`: the target of an update the back end lists as not finished.
function put(slug, state = {}) {
  const record = state.installed === undefined ? undefined : { installPath: `/g/${slug}/pc`, version: state.installed };
  if (record && state.unfinished !== undefined) record.unfinishedUpdate = state.unfinished;
  seed(p.store, slug, { ...state, record });
}

function show(games, offline = false) {
  p.store.setCatalog(games);
  p.store.setSession(7, offline);
}

function cardOf(g) {
  const host = document.createElement('div');
  host.innerHTML = p.cards.cardHtml(g);
  return host.firstElementChild;
}

// What a card tells the user, in a form a table row can state.
function summary(g) {
  const card = cardOf(g);
  const pill = card.querySelector('.cv-footer .pill');
  return {
    classes: [...card.classList].filter((c) => c !== 'cv'),
    pill: `${pill.tagName.toLowerCase()}.${[...pill.classList].join('.')} ${pill.textContent}`,
    marks: [...card.querySelectorAll('.cv-tr > :not(.cv-favourite)')].map((el) => el.textContent),
    veil: card.querySelector('.cv-veil-text')?.textContent ?? null,
    version: card.querySelector('.cv-version').textContent,
  };
}

const update = { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] };
const olderBuild = {
  olderRelease: true,
  pending: { version: '2.0', unlockTier: 14, unlocksAt: null },
  versionsNewestFirst: ['2.0', '1.0'],
};

describe('the status pill and the badges', () => {
  it.each([
    // name, game fields, install state, offline, what the card shows
    ['locked at tier 4', { unlocked: false, requiredTier: 4 }, {}, false,
      { classes: ['cv--locked'], pill: 'button.pill.pill-upgrade ⬆ $5', marks: [], veil: 'Unlock at$5 tier', version: 'v1.0' }],
    ['locked, offline', { unlocked: false, requiredTier: 4 }, {}, true,
      { classes: ['cv--locked'], pill: 'button.pill.pill-upgrade ⬆ $5', marks: [], veil: 'Unlock at$5 tier', version: 'v1.0' }],
    ['not unlocked but on disk', { unlocked: false, requiredTier: 4 }, { installed: '1.0' }, false,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: [], veil: null, version: 'v1.0' }],
    ['offline, not installed', {}, {}, true,
      { classes: [], pill: 'span.pill Connect to install', marks: [], veil: null, version: 'v1.0' }],
    ['offline, paused', {}, { paused: true }, true,
      { classes: [], pill: 'span.pill Connect to install', marks: [], veil: null, version: 'v1.0' }],
    ['offline, installed', {}, { installed: '1.0' }, true,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: [], veil: null, version: 'v1.0' }],
    ['playing', {}, { installed: '1.0', playing: true }, false,
      { classes: ['cv-playing'], pill: 'button.pill.pill-stop ■ Stop', marks: ['● Running'], veil: null, version: 'v1.0' }],
    ['downloading', {}, { installing: true }, false,
      { classes: [], pill: 'button.pill.pill-installing Installing… ✕', marks: [], veil: null, version: 'v1.0' }],
    ['queued', {}, { queued: true }, false,
      { classes: [], pill: 'button.pill.pill-installing Queued ✕', marks: [], veil: null, version: 'v1.0' }],
    ['installed', {}, { installed: '1.0' }, false,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: [], veil: null, version: 'v1.0' }],
    ['update, online', update, { installed: '1.0' }, false,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: ['↑ Update'], veil: null, version: 'v1.0' }],
    ['update, offline', update, { installed: '1.0' }, true,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: [], veil: null, version: 'v1.0' }],
    ['update above the tier', { ...update, unlocked: false, requiredTier: 9 }, { installed: '1.0' }, false,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: ['⬆ $10'], veil: null, version: 'v1.0' }],
    ['update above the tier, offline', { ...update, unlocked: false, requiredTier: 9 }, { installed: '1.0' }, true,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: ['⬆ $10'], veil: null, version: 'v1.0' }],
    ['paused', {}, { paused: true }, false,
      { classes: [], pill: 'span.pill.pill-install ▶ Resume', marks: [], veil: null, version: 'v1.0' }],
    // An update that did not finish is its own state: resuming it replaces Play and the update mark.
    ['update that did not finish', update, { installed: '1.0', unfinished: '2.0' }, false,
      { classes: [], pill: 'span.pill.pill-resume-update ⬆ Resume update', marks: [], veil: null, version: 'v1.0' }],
    ['update that did not finish, offline', update, { installed: '1.0', unfinished: '2.0' }, true,
      { classes: [], pill: 'span.pill.pill-resume-update ⬆ Resume update', marks: [], veil: null, version: 'v1.0' }],
    ['update that did not finish under the same version text', {}, { installed: '1.0', unfinished: '' }, false,
      { classes: [], pill: 'span.pill.pill-resume-update ⬆ Resume update', marks: [], veil: null, version: 'v1.0' }],
    ['update that did not finish, above the tier', { ...update, unlocked: false, requiredTier: 9 }, { installed: '1.0', unfinished: '2.0' }, false,
      { classes: [], pill: 'span.pill.pill-resume-update ⬆ Resume update', marks: ['⬆ $10'], veil: null, version: 'v1.0' }],
    ['not installed', {}, {}, false,
      { classes: [], pill: 'span.pill.pill-install Install', marks: [], veil: null, version: 'v1.0' }],
    ['older build installed, newer gated', olderBuild, { installed: '1.0' }, false,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: ['🔒 Latest v2.0 · $15'], veil: null, version: 'v1.0 · OLDER' }],
    ['older build, nothing installed', olderBuild, {}, false,
      { classes: [], pill: 'span.pill.pill-install Install', marks: ['🔒 Latest v2.0 · $15'], veil: null, version: 'v1.0 · OLDER' }],
    ['older build, pending version reached', olderBuild, { installed: '2.0' }, false,
      { classes: [], pill: 'span.pill.pill-play ▶ Play', marks: [], veil: null, version: 'v2.0' }],
  ])('%s', (_, fields, state, offline, expected) => {
    const g = game('g', fields);
    show([g], offline);
    put('g', state);
    expect(summary(g)).toEqual(expected);
  });

  it.each([
    ['installed', {}, { installed: '1.0' }, false, 'A & B, open the game page to play'],
    ['update waiting', update, { installed: '1.0' }, false, 'A & B, open the game page to play'],
    ['not installed', {}, {}, false, 'A & B, open the game page to install'],
    ['paused', {}, { paused: true }, false, 'A & B, open the game page to resume'],
    ['update that did not finish', update, { installed: '1.0', unfinished: '2.0' }, false, 'A & B, open the game page to resume the update'],
    ['offline, not installed', {}, {}, true, 'A & B, open the game page'],
    ['locked', { unlocked: false, requiredTier: 4 }, {}, false, 'A & B, open the game page'],
    ['downloading', {}, { installing: true }, false, 'A & B, open the game page'],
  ])('the card, which Tab reaches, names the action of a pill Tab cannot reach: %s', (_, fields, state, offline, name) => {
    const g = game('g', { title: 'A & B', ...fields });
    show([g], offline);
    put('g', state);
    const card = cardOf(g);
    expect(card.getAttribute('aria-label')).toBe(name);
    expect(card.tabIndex).toBe(0);
  });

  it('marks the actions for the click handler and explains the gated ones', () => {
    const gated = game('gated', { ...update, unlocked: false, requiredTier: 9 });
    const older = game('older', olderBuild);
    const queued = game('queued');
    show([gated, older, queued]);
    put('gated', { installed: '1.0' });
    put('queued', { queued: true });
    expect(cardOf(gated).querySelector('[data-upgrade-now]').title).toBe(
      'A newer version needs the $10 tier — upgrade to get it',
    );
    const newer = cardOf(older).querySelector('[data-pending-upgrade]');
    expect(newer.dataset.pendingUpgrade).toBe('older');
    expect(newer.title).toBe('The latest build (v2.0) is gated — Latest v2.0 · $15 tier. Click to upgrade.');
    expect(cardOf(queued).querySelector('.pill').title).toBe('Click to cancel');
  });

  it('shows the progress of a running install as bar and label', () => {
    const g = game('g');
    show([g]);
    put('g', { installing: true, progress: { done: 1, total: 200 } });
    const card = cardOf(g);
    expect(card.querySelector('[data-prog="g"]').style.width).toBe('1%');
    expect(card.querySelector('[data-proglabel="g"]').textContent).toBe('1% · 1 B / 200 B');
    put('g', { progress: { done: 0, total: 0 } });
    expect(cardOf(g).querySelector('[data-proglabel="g"]').textContent).toBe('0% · 0 B / 0 B');
  });
});

describe('art, marks and chips', () => {
  it('stands the title on the slug hue gradient when there is no cover', () => {
    expect(p.cards.slugHue('ab')).toBe(195);
    const g = game('ab', { title: 'A & B' });
    show([g]);
    const card = cardOf(g);
    expect(card.querySelector('.cv-art-bg').getAttribute('style')).toBe(
      'background: linear-gradient(160deg, hsl(195,40%,20%) 0%, hsl(195,55%,9%) 100%);',
    );
    expect(card.querySelector('.cv-title').textContent).toBe('A & B');
  });

  it('puts a cover address in one url() and nothing else, whatever it holds', () => {
    const hostile = game('h', { cover: "https://cdn.example/a');background:url('https://evil.example/x.png" });
    const script = game('s', { cover: 'javascript:alert(1)' });
    show([hostile, script]);
    const bg = cardOf(hostile).querySelector('.cv-art-bg');
    expect(bg.getAttribute('style')).toBe(
      "background-image: url('https://cdn.example/a%27%29;background:url%28%27https://evil.example/x.png'), linear-gradient(160deg, hsl(104,40%,20%) 0%, hsl(104,55%,9%) 100%);",
    );
    expect(cardOf(hostile).querySelector('.cv-art').className).toBe('cv-art cv-art--cover');
    // A refused address counts as no cover at all.
    expect(cardOf(script).querySelector('.cv-art-bg').getAttribute('style')).toMatch(/^background: linear-gradient/);
    expect(cardOf(script).querySelector('.cv-title').textContent).toBe('S');
  });

  it('escapes every catalogue text it places, slugs with quotes included', () => {
    const g = game(`a"b'c`, { title: '<img src=x onerror=alert(1)>', version: '<b>1</b>' });
    show([g]);
    const card = cardOf(g);
    expect(card.dataset.slug).toBe(`a"b'c`);
    expect(card.querySelector('img')).toBeNull();
    expect(card.querySelector('.cv-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(card.querySelector('.cv-version').textContent).toBe('v<b>1</b>');
    expect(card.querySelector('[data-favourite]').getAttribute('aria-label')).toBe('Favourite <img src=x onerror=alert(1)>');
  });

  it.each([
    ['exactly 14 days ago', -1209600, true],
    ['a second in the future', 1, false],
    ['no release date', null, false],
  ])('marks a release %s as new: %s', (_, offset, fresh) => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 15), toFake: ['Date'] });
    const g = game('n', { releaseDate: offset === null ? null : Date.UTC(2026, 0, 15) / 1000 + offset });
    show([g]);
    const card = cardOf(g);
    expect(card.classList.contains('cv--fresh')).toBe(fresh);
    expect(card.querySelector('.cv-new')?.textContent ?? null).toBe(fresh ? '✦ NEW' : null);
  });

  it.each([
    [{ avg: 4, ratingCount: 1 }, '4.0', '4.0 from 1 rating'],
    [{ avg: 4.25, ratingCount: 8 }, '4.3', '4.3 from 8 ratings'],
    [{ avg: 5, ratingCount: 0 }, null, null],
    [undefined, null, null],
  ])('rating %j reads %s', (rating, text, title) => {
    const chip = ratingChipHtml({ rating });
    const host = document.createElement('div');
    host.innerHTML = chip;
    expect(host.querySelector('.cv-rate')?.textContent ?? null).toBe(text);
    expect(host.querySelector('.cv-rate')?.title ?? null).toBe(title);
  });

  it.each([
    [{ pc: true, mac: false, android: true }, ['PC', 'APK']],
    [{ mac: true }, ['Mac']],
    [undefined, []],
  ])('platforms %j light %j', (platforms, lit) => {
    const host = document.createElement('div');
    host.innerHTML = platformChipsHtml({ platforms });
    expect([...host.querySelectorAll('.cv-plat')].map((el) => el.textContent)).toEqual(['PC', 'Mac', 'APK']);
    expect([...host.querySelectorAll('.cv-plat:not(.cv-plat-off)')].map((el) => el.textContent)).toEqual(lit);
  });

  it('shows the NTR meter, the development tag and the favourite state', () => {
    const g = game('g', { isNtr: true, ntrLevel: 2, completed: false });
    show([g]);
    let card = cardOf(g);
    expect(card.querySelector('.cv-tl .ntr-meter').title).toBe('NTR level 2 of 3');
    expect(card.querySelectorAll('.ntr-flame.active')).toHaveLength(2);
    expect(card.querySelector('.cv-tag').textContent).toBe('In Development');
    expect(card.querySelector('[data-favourite]').getAttribute('aria-pressed')).toBe('false');
    p.store.toggleFavourite('g');
    card = cardOf(g);
    expect(card.querySelector('[data-favourite]').getAttribute('aria-pressed')).toBe('true');
    expect(card.querySelector('[data-favourite]').textContent).toBe('♥');
  });
});

describe('clicks and keys', () => {
  const me = { userId: 7, name: 'M', tier: 1, source: 'patreon' };
  const ctx = { osFamily: 'pc', selectPlatform: () => {} };
  let container;
  let games;
  let gamePage;

  beforeEach(() => {
    localStorage.setItem('vmq_install_dir', '/g');
    games = [
      game('lk', { unlocked: false, requiredTier: 4 }),
      game('up', update),
      game('new'),
      game('old', olderBuild),
      game('gated', { ...update, unlocked: false, requiredTier: 9 }),
    ];
    show(games);
    put('up', { installed: '1.0' });
    put('gated', { installed: '1.0' });
    container = document.createElement('div');
    container.innerHTML =
      games.map((g) => p.cards.cardHtml(g)).join('') + '<div class="cv cv--static"><span class="cv-art"></span></div>';
    document.body.append(container);
    gamePage = vi.fn();
    stubs.renderGamePage = gamePage;
    p.cards.bindCards(container, games, me, ctx, 'library');
  });

  const cardEl = (slug) => [...container.querySelectorAll('.cv')].find((el) => el.dataset.slug === slug);
  const click = (slug, selector) => (selector ? cardEl(slug).querySelector(selector) : cardEl(slug)).click();
  const commands = () => p.standIn.calls.map((c) => c.cmd);

  it.each([
    ['the heart', 'new', '[data-favourite]', [], false],
    ['the pill of a locked game', 'lk', '.pill', ['plugin:opener|open_url'], false],
    ['the cover of a locked game', 'lk', '.cv-art', [], true],
    // The update fails (not scripted): the records are read again for an unfinished update.
    ['the update badge', 'up', '[data-update]', ['install_game', 'installed_records'], false],
    ['the play pill of a game with an update', 'up', '.pill', ['launch_game'], false],
    ['the install pill', 'new', '.pill', ['install_game'], false],
    ['the gated newer build', 'old', '[data-pending-upgrade]', ['plugin:opener|open_url'], false],
    ['the gated update', 'gated', '[data-upgrade-now]', ['plugin:opener|open_url'], false],
    ['the footer', 'new', '.cv-footer', [], true],
    ['the card itself', 'up', null, [], true],
  ])('%s', async (_, slug, selector, sent, opensPage) => {
    click(slug, selector);
    await settle();
    expect(commands()).toEqual(sent);
    expect(gamePage).toHaveBeenCalledTimes(opensPage ? 1 : 0);
    if (sent.includes('plugin:opener|open_url')) {
      expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://www.patreon.com/velmora' }]);
    }
  });

  it('toggles the favourite without opening the page', () => {
    click('new', '[data-favourite]');
    expect(p.store.isFavourite('new')).toBe(true);
  });

  it('opens the game page from a fresh view: cleaned up, nothing marked, with the origin', () => {
    const cleanup = vi.fn();
    p.viewLife.onViewCleanup(cleanup);
    const before = p.viewLife.viewGeneration();
    click('new', '.cv-art');
    expect(cleanup).toHaveBeenCalledTimes(1);
    expect(p.viewLife.viewGeneration()).toBe(before + 1);
    expect(gamePage).toHaveBeenCalledWith(container, games[2], games, me, ctx, 'library');
  });

  it.each([
    ['Enter on the card', null, 'Enter', true],
    ['Space on the card', null, ' ', true],
    ['another key', null, 'a', false],
    ['Enter on the heart', '[data-favourite]', 'Enter', false],
    ['Space on the pill button', '.pill', ' ', false],
  ])('%s', (_, selector, key, opensPage) => {
    const target = selector ? cardEl('lk').querySelector(selector) : cardEl('lk');
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(gamePage).toHaveBeenCalledTimes(opensPage ? 1 : 0);
    expect(event.defaultPrevented).toBe(opensPage);
  });

  it('leaves cards without a slug alone', () => {
    container.querySelector('.cv--static').click();
    expect(gamePage).not.toHaveBeenCalled();
  });
});

describe('cardAction', () => {
  const me = { source: 'subscribestar' };
  const noticeText = () => [...document.querySelectorAll('.modal')].map((m) => m.textContent.replace('✕', ' | '));

  it('sends a locked game to the upgrade page of the member’s platform', async () => {
    const g = game('g', { unlocked: false, requiredTier: 4 });
    show([g]);
    p.cards.cardAction(g, me);
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://subscribestar.adult/velmora' }]);
  });

  it('refuses to install offline with the "Offline" notice and queues nothing', () => {
    const g = game('g');
    show([g], true);
    p.cards.cardAction(g, me);
    expect(noticeText()).toEqual(['Offline | Reconnect to install this game.']);
    expect(p.store.queue.queued).toEqual([]);
  });

  it('still launches an installed game offline, and names a failed launch', async () => {
    const g = game('g', { title: 'Moon <3' });
    show([g], true);
    put('g', { installed: '1.0' });
    p.standIn.fail('launch_game', 'no launcher exe found');
    p.cards.cardAction(g, me);
    await settle();
    expect(p.standIn.argsOf('launch_game')).toEqual([{ slug: 'g', platform: 'pc' }]);
    expect(noticeText()).toEqual(["Couldn't launch Moon <3 | no launcher exe found"]);
  });

  it('resumes an update that did not finish, and offline says it waits for the connection', async () => {
    const g = game('g', update);
    show([g]);
    put('g', { installed: '1.0', unfinished: '2.0' });
    p.standIn.hold('install_game');
    p.cards.cardAction(g, me);
    await settle();
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 'g', platform: 'pc', installDir: '/g/g/pc' }]);
    expect(p.standIn.argsOf('launch_game')).toEqual([]);

    const h = game('h', update);
    show([h], true);
    put('h', { installed: '1.0', unfinished: '2.0' });
    p.cards.cardAction(h, me);
    expect(noticeText()).toEqual(['Offline | Reconnect to download or update games.']);
    expect(p.store.queue.queued).toEqual([]);
  });

  // An update that stopped after the installs were read: the back end's refusal
  // offers to resume it, as on the game page.
  it('offers to resume an update when the launch is refused over it', async () => {
    const g = game('g', { ...update, title: 'Tale' });
    show([g]);
    put('g', { installed: '1.0' });
    p.standIn.fail('launch_game', 'The update to v2.0 did not finish. Resume it, or verify and repair the game, before playing.');
    p.standIn.hold('install_game');
    p.cards.cardAction(g, me);
    await settle();
    const dialog = [...document.querySelectorAll('.modal')].at(-1);
    expect([...dialog.querySelectorAll('[data-answer]')].map((b) => b.textContent)).toEqual(['Not now', 'Resume update']);
    dialog.querySelector('[data-answer="confirm"]').click();
    await settle();
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 'g', platform: 'pc', installDir: '/g/g/pc' }]);
  });

  it('cancels a queued game and stops a playing one', async () => {
    const queued = game('q');
    const playing = game('p');
    show([queued, playing]);
    put('q', { queued: true });
    put('p', { installed: '1.0', playing: true });
    p.cards.cardAction(queued, me);
    p.cards.cardAction(playing, me);
    await settle();
    expect(p.store.queue.queued).toEqual([]);
    expect(p.standIn.argsOf('cancel_install')).toEqual([{ slug: 'q', platform: 'pc' }]);
    expect(p.standIn.argsOf('stop_game')).toEqual([{ slug: 'p', platform: 'pc' }]);
  });
});

describe('the pill of a running first install', () => {
  it('asks before the cancel deletes the files downloaded so far', async () => {
    const g = game('d', { title: 'Dusk' });
    show([g]);
    put('d', { installing: true });
    p.cards.cardAction(g, { source: 'patreon' });
    await settle();
    expect(p.standIn.argsOf('cancel_install')).toEqual([]);
    const dialog = [...document.querySelectorAll('.modal')].at(-1);
    expect(dialog.querySelector('h3').textContent).toBe('Cancel installing Dusk?');
    dialog.querySelector('[data-answer="confirm"]').click();
    await settle();
    expect(p.standIn.argsOf('cancel_install')).toEqual([{ slug: 'd', platform: 'pc' }]);
  });
});

describe('progressUpdater', () => {
  it('moves only the bar and label of the game it is told about', () => {
    const a = game(`a"1`);
    const b = game('b');
    show([a, b]);
    put(`a"1`, { installing: true, progress: { done: 0, total: 100 } });
    put('b', { installing: true, progress: { done: 0, total: 100 } });
    const container = document.createElement('div');
    container.innerHTML = p.cards.cardHtml(a) + p.cards.cardHtml(b);
    const cards = [...container.children];
    seed(p.store, `a"1`, { progress: { done: 1610612736, total: 3221225472 } });
    p.cards.progressUpdater(container)(`a"1`);
    expect(cards[0].querySelector('.cv-progress-bar').style.width).toBe('50%');
    expect(cards[0].querySelector('.cv-progress-label').textContent).toBe('50% · 1.5 GB / 3.0 GB');
    expect(cards[1].querySelector('.cv-progress-bar').style.width).toBe('0%');
  });
});

describe('byRecentUpdate', () => {
  it('puts the latest update first, then the lower display order; no date sorts last', () => {
    const games = [
      { slug: 'none', displayOrder: 0 },
      { slug: 'old', updatedAt: '2026-01-01T00:00:00Z', displayOrder: 0 },
      { slug: 'new-2', updatedAt: '2026-03-01T00:00:00Z', displayOrder: 2 },
      { slug: 'new-1', updatedAt: '2026-03-01T00:00:00Z', displayOrder: 1 },
    ];
    expect(games.sort(p.cards.byRecentUpdate).map((g) => g.slug)).toEqual(['new-1', 'new-2', 'old', 'none']);
  });
});
