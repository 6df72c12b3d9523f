import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game } from './support/fresh-pages.js';
import { seed, unseed } from './support/seed.js';
import { resetStubs, withStubs } from './support/stubs.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));
const stubs = vi.hoisted(() => ({}));
vi.mock('../src/game-page.js', async (real) => withStubs(await real(), stubs, ['renderGamePage']));

const DAY = 86400;
const me = { userId: 7, name: 'Ann', tier: 4, source: '' };
const ctx = { osFamily: 'pc', selectPlatform: async () => [] };

let p;
let views;
let ma;
beforeEach(async () => {
  resetStubs(stubs);
  p = await freshPages();
  views = await import('../src/library-views.js');
  ma = document.createElement('main');
  document.body.appendChild(ma);
  p.store.setSession(7, false);
});

function install(slug, platform = 'pc', version = '1.0') {
  seed(p.store, slug, { record: { installPath: `/g/${slug}/${platform}`, version } }, platform);
}

const cards = () => [...ma.querySelectorAll('.cv')].map((card) => card.dataset.slug);
const choose = (id, value) => {
  const select = ma.querySelector(`#${id}`);
  select.value = value;
  select.dispatchEvent(new Event('change'));
};

describe('the library view', () => {
  const games = [
    game('first', { completed: false }),
    game('mac-only'),
    game('second'),
    game('not-installed'),
  ];
  beforeEach(() => {
    p.store.setCatalog(games);
    install('first');
    install('second');
    install('mac-only', 'mac');
  });

  it('lists the games installed for the current platform, in catalogue order, and counts them', () => {
    views.renderLibrary(ma, games, me, ctx);
    expect(cards()).toEqual(['first', 'second']);
    expect(ma.querySelector('.tab-header h2').textContent).toBe('Library');
    expect(ma.querySelector('.tab-sub').textContent).toBe('Games installed on this device · 2.');
    expect(ma.querySelector('.tab-view').classList.contains('view-enter')).toBe(true);
  });

  it('without any install: the empty state and no count', () => {
    for (const [slug, platform] of [['first'], ['second'], ['mac-only', 'mac']]) unseed(p.store, slug, platform);
    views.renderLibrary(ma, games, me, ctx);
    expect(ma.querySelector('.tab-sub').textContent).toBe('Games installed on this device.');
    expect(ma.querySelector('.empty-state h3').textContent).toBe('No PC games installed yet');
    expect(ma.querySelector('.empty-state p').textContent).toBe(
      "Install a game from Home or Browse all and it'll appear here. Already have some on disk? Use Settings → Scan for installed games.",
    );
    expect(ma.querySelector('.empty-state-icon svg')).not.toBeNull();
  });

  it('names the platform picked on a game page when it is not the device\'s own', () => {
    p.store.setPlatform('mac');
    views.renderLibrary(ma, games, me, ctx);
    expect(cards()).toEqual(['mac-only']);
    expect(ma.querySelector('.tab-sub').textContent).toBe('Showing Mac games installed on this device · 1.');
    unseed(p.store, 'mac-only', 'mac');
    p.store.emit();
    expect(ma.querySelector('.tab-sub').textContent).toBe('Showing Mac games installed on this device.');
    expect(ma.querySelector('.empty-state h3').textContent).toBe('No Mac games installed yet');
  });

  it('a filter rewrites only the grid: the count stays, filtered out shows the empty state', () => {
    views.renderLibrary(ma, games, me, ctx);
    const bar = ma.querySelector('.filter-bar');
    choose('f-status', 'dev');
    expect(cards()).toEqual(['first']);
    choose('f-status', 'done');
    choose('f-ntr', '3');
    expect(cards()).toEqual([]);
    expect(ma.querySelector('.empty-state h3').textContent).toBe('No PC games installed yet');
    expect(ma.querySelector('.tab-sub').textContent).toBe('Games installed on this device · 2.');
    expect(ma.querySelector('.filter-bar')).toBe(bar);
  });

  it('a store change redraws with the choice kept and the scroll position restored', () => {
    views.renderLibrary(ma, games, me, ctx);
    choose('f-status', 'done');
    ma.scrollTop = 120;
    install('not-installed');
    p.store.emit();
    expect(cards()).toEqual(['second', 'not-installed']);
    expect(ma.querySelector('.tab-sub').textContent).toBe('Games installed on this device · 3.');
    expect(ma.querySelector('#f-status option[selected]').value).toBe('done');
    expect(ma.scrollTop).toBe(120);
    // The redraw does not play the entry animation again.
    expect(ma.querySelector('.tab-view').classList.contains('view-enter')).toBe(false);
  });

  it('moves progress in place and lets go of the store when left', () => {
    seed(p.store, 'second', { installing: true });
    views.renderLibrary(ma, games, me, ctx);
    const bar = ma.querySelector('[data-prog="second"]');
    seed(p.store, 'second', { progress: { done: 512, total: 1024 } });
    p.store.emitProgress('second');
    expect(bar.style.width).toBe('50%');
    expect(ma.querySelector('[data-proglabel="second"]').textContent).toBe('50% · 512 B / 1 KB');

    p.viewLife.leaveView();
    ma.innerHTML = 'elsewhere';
    p.store.emit();
    p.store.emitProgress('second');
    expect(ma.innerHTML).toBe('elsewhere');
    expect(p.store.subs.size).toBe(0);
    expect(p.store.progressSubs.size).toBe(0);
  });

  it('a card opens the game page with the library as origin', () => {
    const opened = vi.fn();
    stubs.renderGamePage = opened;
    views.renderLibrary(ma, games, me, ctx);
    ma.querySelector('.cv[data-slug="second"]').click();
    expect(opened).toHaveBeenCalledWith(ma, games[2], games, me, ctx, 'library');
  });
});

describe('the browse groups', () => {
  const now = Date.UTC(2025, 5, 1);
  const fresh = (slug, fields = {}) => game(slug, { releaseDate: now / 1000 - 2 * DAY, ...fields });
  const titles = (groups) => groups.map((g) => `${g.title}: ${g.games.map((x) => x.slug).join(' ')}`);

  const list = [
    fresh('new-ntr', { isNtr: true, ntrLevel: 2 }),
    game('ntr-dev', { isNtr: true, ntrLevel: 1, completed: false }),
    game('ntr-done', { isNtr: true, ntrLevel: 3, completed: true }),
    game('flag-no-level', { isNtr: true, ntrLevel: 0, completed: false }),
    game('plain-done', { completed: true }),
    game('future', { releaseDate: now / 1000 + DAY }),
  ];

  it.each([
    ['all: a new game only under new releases; NTR by status; the rest under Non-NTR', list, 'all',
      ['✦ New releases: new-ntr', 'In Development: ntr-dev', 'Completed: ntr-done', 'Non-NTR: flag-no-level plain-done future']],
    ['all, without NTR or new games: one group', [game('a'), game('b')], 'all', ['Non-NTR: a b']],
    ['done with a new game: new releases, then everything else', list.filter((g) => g.completed), 'done',
      ['✦ New releases: new-ntr', 'Everything else: ntr-done plain-done future']],
    ['done without a new game: one grid, no heading', [game('a'), game('b')], 'done', ['null: a b']],
    ['dev with only new games: no empty second group', [fresh('n1'), fresh('n2')], 'dev', ['✦ New releases: n1 n2']],
  ])('%s', (_, games, status, expected) => {
    expect(titles(views.browseGroups(games, status, now))).toEqual(expected);
  });
});

describe('the browse view', () => {
  const games = [
    game('new', { releaseDate: Date.now() / 1000 - DAY, isNtr: true, ntrLevel: 1 }),
    game('ntr', { isNtr: true, ntrLevel: 2, completed: false }),
    game('plain', { requiredTier: 9 }),
  ];
  beforeEach(() => p.store.setCatalog(games));

  const headings = () =>
    [...ma.querySelectorAll('.grid-heading')].map((h) => `${h.className}|${h.textContent}`);

  it('draws the groups with their headings and regroups on a filter', () => {
    views.renderBrowse(ma, games, me, ctx);
    expect(ma.querySelector('.tab-header')).toBeNull();
    expect(headings()).toEqual([
      'grid-heading grid-heading--new|✦ New releases',
      'grid-heading|In Development',
      'grid-heading|Non-NTR',
    ]);
    expect(cards()).toEqual(['new', 'ntr', 'plain']);
    choose('f-status', 'done');
    expect(headings()).toEqual(['grid-heading grid-heading--new|✦ New releases', 'grid-heading|Everything else']);
    expect(ma.querySelector('.library-scroll').classList.contains('filter-enter')).toBe(true);
    choose('f-tier', '9');
    expect(headings()).toEqual([]);
    expect(cards()).toEqual(['plain']);
    choose('f-ntr', '3');
    expect(ma.querySelector('.library-scroll').textContent).toBe('No games match these filters.');
  });

  it('opens a game page with browse as origin and follows the store', () => {
    const opened = vi.fn();
    stubs.renderGamePage = opened;
    views.renderBrowse(ma, games, me, ctx);
    choose('f-sort', 'rated');
    p.store.toggleFavourite('plain');
    expect(ma.querySelector('.cv[data-slug="plain"] .cv-favourite').getAttribute('aria-pressed')).toBe('true');
    expect(ma.querySelector('#f-sort option[selected]').value).toBe('rated');
    ma.querySelector('.cv[data-slug="ntr"]').click();
    expect(opened.mock.calls[0].slice(1)).toEqual([games[1], games, me, ctx, 'browse']);
  });
});

describe('a long catalogue', () => {
  // 1,000 games; the last one alone is rated and needs the highest tier.
  const games = Array.from({ length: 1000 }, (_, i) =>
    game(`game-${i}`, i === 999 ? { requiredTier: 24, rating: { avg: 5, ratingCount: 1, reviewCount: 0 } } : { displayOrder: i }),
  );
  beforeEach(() => {
    p.store.setCatalog(games);
    for (const g of games) install(g.slug);
  });

  it.each([
    ['library', 'renderLibrary'],
    ['browse', 'renderBrowse'],
  ])('%s draws a first piece, yet its filters and sorting reach every game', (_, render) => {
    views[render](ma, games, me, ctx);
    expect(cards()).toHaveLength(48);
    expect(ma.querySelector('.card-pieces-sentinel')).not.toBeNull();
    expect([...ma.querySelectorAll('#f-tier option')].map((o) => o.value)).toEqual(['all', '0', '24']);
    choose('f-tier', '24');
    expect(cards()).toEqual(['game-999']);
    choose('f-tier', 'all');
    choose('f-sort', 'rated');
    expect(cards()[0]).toBe('game-999');
  });

  it('a store change keeps the cards the member had reached', () => {
    class Reaching {
      constructor(callback) {
        this.callback = callback;
      }
      observe(target) {
        this.target = target;
        Reaching.last = this;
      }
      unobserve() {}
      disconnect() {}
    }
    vi.stubGlobal('IntersectionObserver', Reaching);
    try {
      views.renderLibrary(ma, games, me, ctx);
      Reaching.last.callback([{ target: Reaching.last.target, isIntersecting: true }]);
      expect(cards()).toHaveLength(96);
      p.store.toggleFavourite('game-0');
      expect(cards()).toHaveLength(96);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
