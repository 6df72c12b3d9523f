// The library (the games installed on this device for the current platform) and
// browse (the whole catalogue in groups) views: game cards in grids under the
// shared filter bar. Both follow the store and keep their filter choice across
// redraws until they are left.

import { drawCardPieces } from './card-pieces.js';
import { bindCards, cardHtml, progressUpdater } from './cards.js';
import { applyFilters, bindFilters, defaultFilters, filterBarHtml } from './filters.js';
import { escapeHtml, releasedRecently } from './format.js';
import { icons } from './icons.js';
import { platformName } from './platform-names.js';
import { restartAnimation } from './restart-animation.js';
import { setActiveNav } from './shell.js';
import { store } from './store.js';
import { leaveView, onViewCleanup } from './view-life.js';

const GRID = '<div class="grid"></div>';

// Names the platform in force: the switch on a game page changes it for every view.
const emptyLibrary = (platform) =>
  `<div class="empty-state"><div class="empty-state-icon">${icons.gamepad}</div>` +
  `<h3>No ${escapeHtml(platformName(platform))} games installed yet</h3>` +
  "<p>Install a game from Home or Browse all and it'll appear here. Already have some on disk? Use Settings → Scan for installed games.</p>" +
  '</div>';

const NO_MATCH = '<p class="muted empty-msg">No games match these filters.</p>';

const isNtrGame = (game) => Boolean(game.isNtr) && (game.ntrLevel ?? 0) > 0;

// The groups of the browse grid for a filtered list: {title, extraClass, games};
// a null title is one plain grid without a heading. Empty groups are left out.
export function browseGroups(list, status, now = Date.now()) {
  const fresh = list.filter((game) => releasedRecently(game.releaseDate, now));
  const rest = list.filter((game) => !releasedRecently(game.releaseDate, now));
  const newReleases = { title: '✦ New releases', extraClass: 'grid-heading--new', games: fresh };
  let groups;
  if (status === 'all') {
    const ntr = rest.filter(isNtrGame);
    groups = [
      newReleases,
      { title: 'In Development', games: ntr.filter((game) => !game.completed) },
      { title: 'Completed', games: ntr.filter((game) => game.completed) },
      { title: 'Non-NTR', games: rest.filter((game) => !isNtrGame(game)) },
    ];
  } else if (fresh.length === 0) {
    groups = [{ title: null, games: list }];
  } else {
    groups = [newReleases, { title: 'Everything else', games: rest }];
  }
  return groups.filter((group) => group.games.length > 0);
}

// The browse list's sections for drawCardPieces.
function browseSections(list, status) {
  return browseGroups(list, status).map((group) => {
    if (group.title === null) return { wrapperHtml: GRID, games: group.games };
    const heading = `<h3 class="grid-heading${group.extraClass ? ` ${group.extraClass}` : ''}">${group.title}</h3>`;
    return { wrapperHtml: `<div class="grid-group">${heading}${GRID}</div>`, games: group.games };
  });
}

// Shared by both views: the cards are drawn in pieces into the scrolling area; the
// page follows the store (keeping the scroll position and the cards drawn so far)
// and moves progress bars in place until the view is left.
function cardListDrawer(container, games, me, ctx, origin) {
  let pieces = null;
  const bind = (root) => bindCards(container, games, me, ctx, origin, root);
  onViewCleanup(() => pieces?.stop());
  return {
    // `keep`: draw at least as many cards as the list before it showed.
    draw(target, sections, { keep = false } = {}) {
      const atLeast = keep && pieces ? pieces.drawn() : 0;
      pieces?.stop();
      pieces = drawCardPieces(target, sections, { cardHtml, bind, scroller: container, atLeast });
    },
  };
}

function followStore(container, draw) {
  onViewCleanup(
    store.subscribe(() => {
      const top = container.scrollTop;
      draw({ keep: true });
      container.scrollTop = top;
    }),
  );
  onViewCleanup(store.onProgress(progressUpdater(container)));
}

export function renderLibrary(container, games, me, ctx) {
  setActiveNav('library');
  const filters = defaultFilters();
  const cards = cardListDrawer(container, games, me, ctx, 'library');
  // Recomputed at every drawing: installs come and go while the view is shown.
  const installedGames = () => games.filter((game) => Boolean(store.get(game.slug).installedVersion));
  const drawList = (installed, options) => {
    const target = container.querySelector('.library-scroll');
    const shown = applyFilters(installed, filters);
    if (shown.length === 0) {
      cards.draw(target, []);
      target.innerHTML = emptyLibrary(store.getPlatform());
      return;
    }
    cards.draw(target, [{ wrapperHtml: GRID, games: shown }], options);
  };
  const onFilterChange = () => drawList(installedGames());
  const draw = (options) => {
    const installed = installedGames();
    const count = installed.length > 0 ? ` · ${installed.length}` : '';
    // Another platform than the device's own was picked on a game page: say which.
    const platform = store.getPlatform();
    const shown = platform === ctx?.osFamily ? 'Games' : `Showing ${escapeHtml(platformName(platform))} games`;
    container.innerHTML =
      '<div class="tab-view">' +
      `<div class="tab-header"><h2>Library</h2><p class="tab-sub">${shown} installed on this device${count}.</p></div>` +
      filterBarHtml(installed, filters) +
      '<div class="library-scroll"></div>' +
      '</div>';
    bindFilters(container, filters, onFilterChange);
    drawList(installed, options);
  };

  container.scrollTop = 0;
  draw();
  restartAnimation(container.firstElementChild, 'view-enter');
  followStore(container, draw);
}

export function renderBrowse(container, games, me, ctx) {
  leaveView();
  setActiveNav('browse');
  const filters = defaultFilters();
  const cards = cardListDrawer(container, games, me, ctx, 'browse');
  const drawList = (options) => {
    const target = container.querySelector('.library-scroll');
    const list = applyFilters(games, filters);
    if (list.length === 0) {
      cards.draw(target, []);
      target.innerHTML = NO_MATCH;
      return;
    }
    cards.draw(target, browseSections(list, filters.status), options);
  };
  const onFilterChange = () => {
    drawList();
    restartAnimation(container.querySelector('.library-scroll'), 'filter-enter');
  };
  const draw = (options) => {
    container.innerHTML = `${filterBarHtml(games, filters)}<div class="library-scroll"></div>`;
    bindFilters(container, filters, onFilterChange);
    drawList(options);
  };

  container.scrollTop = 0;
  draw();
  restartAnimation(container, 'view-enter');
  followStore(container, draw);
}
