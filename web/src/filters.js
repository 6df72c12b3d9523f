// The filter bar shared by the library and browse views, and the filtering and
// sorting of a game list by its four choices.

import { byRecentUpdate } from './cards.js';
import { priceLabel } from './format.js';
import { html } from './html.js';

// A fresh choice per view opening; it lives as long as the view and is never stored.
export function defaultFilters() {
  return { status: 'all', tier: 'all', ntr: 'all', sort: 'newest' };
}

const FIXED_CHOICES = {
  status: [
    ['all', 'All'],
    ['dev', 'In Development'],
    ['done', 'Completed'],
  ],
  ntr: [
    ['all', 'All'],
    ['none', 'None'],
    ['1', '🔥'],
    ['2', '🔥🔥'],
    ['3', '🔥🔥🔥'],
  ],
  sort: [
    ['newest', 'Newest'],
    ['rated', 'Best rated'],
    ['release', 'Release date'],
  ],
};

function selectHtml(caption, id, choices, current) {
  const options = choices.map(
    ([value, label]) => html`<option value="${value}"${value === current ? ' selected' : ''}>${label}</option>`,
  );
  return html`<label class="filter"><span>${caption}</span><select id="${id}">${options}</select></label>`;
}

// The tier choices are the distinct required tiers of `games`, lowest first.
export function filterBarHtml(games, filters) {
  const tiers = [...new Set(games.map((game) => game.requiredTier))].sort((a, b) => a - b);
  const tierChoices = [['all', 'All'], ...tiers.map((tier) => [String(tier), priceLabel(tier)])];
  return html`<div class="filter-bar">${[
    selectHtml('Status', 'f-status', FIXED_CHOICES.status, filters.status),
    selectHtml('Tier', 'f-tier', tierChoices, filters.tier),
    selectHtml('NTR level', 'f-ntr', FIXED_CHOICES.ntr, filters.ntr),
    selectHtml('Sort', 'f-sort', FIXED_CHOICES.sort, filters.sort),
  ]}</div>`;
}

const FILTER_SELECTS = [
  ['f-status', 'status'],
  ['f-tier', 'tier'],
  ['f-ntr', 'ntr'],
  ['f-sort', 'sort'],
];

export function bindFilters(container, filters, onChange) {
  for (const [id, field] of FILTER_SELECTS) {
    const select = container.querySelector(`#${id}`);
    select?.addEventListener('change', () => {
      filters[field] = select.value;
      onChange();
    });
  }
}

const ratingScore = (game) => (game.rating?.ratingCount ? game.rating.avg : -1);

export function byRating(a, b) {
  return (
    ratingScore(b) - ratingScore(a) ||
    (b.rating?.ratingCount ?? 0) - (a.rating?.ratingCount ?? 0) ||
    byRecentUpdate(a, b)
  );
}

export function byReleaseDate(a, b) {
  return (b.releaseDate ?? 0) - (a.releaseDate ?? 0) || byRecentUpdate(a, b);
}

export function sortGames(list, sort) {
  if (sort === 'rated') return list.sort(byRating);
  if (sort === 'release') return list.sort(byReleaseDate);
  return list.sort(byRecentUpdate);
}

const ntrLevel = (game) => game.ntrLevel ?? 0;

function keeps(game, filters) {
  if (filters.status === 'dev' && game.completed) return false;
  if (filters.status === 'done' && !game.completed) return false;
  if (filters.tier !== 'all' && String(game.requiredTier) !== filters.tier) return false;
  if (filters.ntr === 'none') return !game.isNtr || ntrLevel(game) === 0;
  if (filters.ntr !== 'all') return Boolean(game.isNtr) && String(ntrLevel(game)) === filters.ntr;
  return true;
}

// A new list; `games` stays as it is.
export function applyFilters(games, filters) {
  return sortGames(
    games.filter((game) => keeps(game, filters)),
    filters.sort,
  );
}
