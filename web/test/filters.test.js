import { describe, expect, it } from 'vitest';
import { applyFilters, bindFilters, defaultFilters, filterBarHtml } from '../src/filters.js';
import { game } from './support/fresh-pages.js';

const slugs = (list) => list.map((g) => g.slug);
const filters = (fields) => ({ ...defaultFilters(), ...fields });

// One catalogue for the filter rows: status, tier and NTR in every combination that matters.
const catalogue = [
  game('dev-free', { completed: false, requiredTier: 0, updatedAt: '2025-05-06' }),
  game('done-5', { completed: true, requiredTier: 5, updatedAt: '2025-05-05' }),
  game('done-4', { completed: true, requiredTier: 4, updatedAt: '2025-05-04' }),
  game('ntr-flag-level-0', { isNtr: true, ntrLevel: 0, updatedAt: '2025-05-03' }),
  game('ntr-1', { isNtr: true, ntrLevel: 1, completed: false, updatedAt: '2025-05-02' }),
  game('level-1-no-flag', { isNtr: false, ntrLevel: 1, updatedAt: '2025-05-01' }),
  game('ntr-3', { isNtr: true, ntrLevel: 3, updatedAt: '2025-04-30' }),
];

describe('applyFilters', () => {
  it.each([
    ['nothing chosen', {}, ['dev-free', 'done-5', 'done-4', 'ntr-flag-level-0', 'ntr-1', 'level-1-no-flag', 'ntr-3']],
    ['in development', { status: 'dev' }, ['dev-free', 'ntr-1']],
    ['completed', { status: 'done' }, ['done-5', 'done-4', 'ntr-flag-level-0', 'level-1-no-flag', 'ntr-3']],
    ['tier 4 is not tier 5', { tier: '4' }, ['done-4']],
    ['tier 5', { tier: '5' }, ['done-5']],
    ['free tier', { tier: '0' }, slugs(catalogue).filter((s) => !s.startsWith('done-'))],
    ['no NTR keeps a flagged game at level 0', { ntr: 'none' }, ['dev-free', 'done-5', 'done-4', 'ntr-flag-level-0', 'level-1-no-flag']],
    ['level 1 needs the flag', { ntr: '1' }, ['ntr-1']],
    ['level 3', { ntr: '3' }, ['ntr-3']],
    ['level 2: none', { ntr: '2' }, []],
    ['all three together', { status: 'dev', tier: '0', ntr: '1' }, ['ntr-1']],
  ])('%s', (_, chosen, expected) => {
    expect(slugs(applyFilters(catalogue, filters(chosen)))).toEqual(expected);
  });

  it('answers a new list and leaves the catalogue in its order', () => {
    const before = slugs(catalogue);
    const result = applyFilters(catalogue, filters({ sort: 'release' }));
    expect(result).not.toBe(catalogue);
    expect(slugs(catalogue)).toEqual(before);
  });
});

const rated = (slug, avg, ratingCount, updatedAt = '2025-01-01', fields = {}) =>
  game(slug, { rating: { avg, ratingCount, reviewCount: 0 }, updatedAt, ...fields });

describe('sorting', () => {
  it.each([
    [
      'newest: later update first, then display order, a missing update last',
      'newest',
      [
        game('none', { updatedAt: undefined }),
        game('old', { updatedAt: '2025-01-01' }),
        game('new-2', { updatedAt: '2025-03-01', displayOrder: 2 }),
        game('new-1', { updatedAt: '2025-03-01', displayOrder: 1 }),
      ],
      ['new-1', 'new-2', 'old', 'none'],
    ],
    [
      'rated: one rating of 0 beats every unrated game; equal averages by count, then update',
      'rated',
      [
        rated('unrated-new', 0, 0, '2025-09-01'),
        rated('zero-once', 0, 1),
        rated('four-few', 4, 2),
        rated('four-many', 4, 9),
        rated('four-many-newer', 4, 9, '2025-02-01'),
        rated('five', 5, 1),
        game('no-rating-field', { rating: undefined, updatedAt: '2025-10-01' }),
      ],
      ['five', 'four-many-newer', 'four-many', 'four-few', 'zero-once', 'no-rating-field', 'unrated-new'],
    ],
    [
      'release: later release first, games without a date last',
      'release',
      [
        game('undated', { releaseDate: null, updatedAt: '2025-09-01' }),
        game('early', { releaseDate: 1000 }),
        game('late', { releaseDate: 5000 }),
        game('late-updated', { releaseDate: 5000, updatedAt: '2025-06-01' }),
      ],
      ['late-updated', 'late', 'early', 'undated'],
    ],
  ])('%s', (_, sort, list, expected) => {
    expect(slugs(applyFilters(list, filters({ sort })))).toEqual(expected);
  });
});

describe('the filter bar', () => {
  // The markup's choice (happy-dom's own selectedness of parsed options is unreliable).
  const options = (html, id) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    return [...host.querySelectorAll(`#${id} option`)].map((o) => `${o.value}=${o.textContent}${o.hasAttribute('selected') ? '*' : ''}`);
  };

  it('offers the distinct tiers in numeric order; 4 and 5 share the label of 5, 0 is Free', () => {
    const games = [game('a', { requiredTier: 14 }), game('b', { requiredTier: 5 }), game('c', { requiredTier: 4 }), game('d', { requiredTier: 0 }), game('e', { requiredTier: 5 })];
    const html = filterBarHtml(games, filters({ tier: '5' }));
    expect(options(html, 'f-tier')).toEqual(['all=All', '0=Free', '4=$5', '5=$5*', '14=$15']);
    expect(options(html, 'f-status')).toEqual(['all=All*', 'dev=In Development', 'done=Completed']);
    expect(options(html, 'f-ntr')).toEqual(['all=All*', 'none=None', '1=🔥', '2=🔥🔥', '3=🔥🔥🔥']);
    expect(options(html, 'f-sort')).toEqual(['newest=Newest*', 'rated=Best rated', 'release=Release date']);
    const host = document.createElement('div');
    host.innerHTML = html;
    expect([...host.querySelectorAll('.filter > span')].map((s) => s.textContent)).toEqual(['Status', 'Tier', 'NTR level', 'Sort']);
  });

  it('writes a changed select into the choice and calls back', () => {
    const chosen = defaultFilters();
    const host = document.createElement('div');
    host.innerHTML = filterBarHtml([game('a', { requiredTier: 9 })], chosen);
    const changes = [];
    bindFilters(host, chosen, () => changes.push({ ...chosen }));
    const pick = (id, value) => {
      const select = host.querySelector(`#${id}`);
      select.value = value;
      select.dispatchEvent(new Event('change'));
    };
    pick('f-tier', '9');
    pick('f-sort', 'rated');
    expect(changes).toEqual([
      { status: 'all', tier: '9', ntr: 'all', sort: 'newest' },
      { status: 'all', tier: '9', ntr: 'all', sort: 'rated' },
    ]);
  });
});
