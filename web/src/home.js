// The home view's controller: it chooses the games of the hero and the shelves from
// the store, draws them through home-markup.js, rotates the hero and handles the
// clicks.

import { openExternal } from './bridge.js';
import { cachedCalendar } from './calendar-labels.js';
import { drawCardPieces } from './card-pieces.js';
import { bindCards, cardAction, cardHtml, progressUpdater } from './cards.js';
import { redrawKeepingFocus } from './focus-return.js';
import { shownTitle } from './format.js';
import {
  availableContent,
  heroGames,
  installedGames,
  lockedByTier,
  newReleases,
  updatesReady,
  upcomingByGame,
} from './home-selections.js';
import { homeView, patchNotesHtml } from './home-markup.js';
import { openModal } from './overlays.js';
import { restartAnimation } from './restart-animation.js';
import { navigateTo, setActiveNav } from './shell.js';
import { gateInfo, store } from './store.js';
import { upgradeUrl } from './upgrade-url.js';
import { leaveView, onViewCleanup } from './view-life.js';

export const HERO_ROTATE_MS = 6000;
const RECENTLY_PLAYED_MAX = 8;
const ignore = () => {};

// The page's one hero rotation.
let heroTimer = null;

export function stopHeroRotation() {
  if (heroTimer !== null) clearInterval(heroTimer);
  heroTimer = null;
}

// Draws each game shelf's cards in pieces as the member scrolls along its row; a
// shelf keeps at least the cards `reached` names for its title. Answers the pieces.
function drawShelves(container, shelves, games, me, ctx, reached) {
  const bind = (root) => bindCards(container, games, me, ctx, 'home', root);
  return [...container.querySelectorAll('.shelf-row[data-pieces]')].map((row) => {
    const shelf = shelves[Number(row.dataset.pieces)];
    const pieces = drawCardPieces(row, [{ wrapperHtml: null, games: shelf.games }], {
      cardHtml,
      bind,
      scroller: row,
      horizontal: true,
      atLeast: reached.get(shelf.title) ?? 0,
    });
    return { title: shelf.title, pieces };
  });
}

// What the home view draws for the moment `now`, read from the store.
function homeModel(games, now) {
  const statusOf = (slug) => store.get(slug).status;
  const offline = store.isOffline();
  const hero = heroGames(games, now);
  return {
    now,
    offline,
    hero,
    heroLooks: hero.games.map((game) => {
      const state = store.get(game.slug);
      return { state, gate: gateInfo(game, state) };
    }),
    favourites: games.filter((game) => store.isFavourite(game.slug)),
    recentlyPlayed: games
      .filter((game) => store.get(game.slug).installPath && store.lastPlayedAt(game.slug) > 0)
      .sort((a, b) => store.lastPlayedAt(b.slug) - store.lastPlayedAt(a.slug))
      .slice(0, RECENTLY_PLAYED_MAX),
    newReleases: newReleases(games, now),
    updatesReady: offline ? [] : updatesReady(games, statusOf),
    installed: installedGames(games, statusOf),
    locked: lockedByTier(games).filter((game) => gateInfo(game).locked),
    upcoming: upcomingByGame(cachedCalendar()),
    available: availableContent(games, statusOf, now),
  };
}

// Shows slide k (wrapped into range); answers the index shown.
function showSlide(container, k) {
  const slides = container.querySelectorAll('.hero-slide');
  const dots = container.querySelectorAll('.hero-dot');
  if (slides.length === 0) return 0;
  const index = ((k % slides.length) + slides.length) % slides.length;
  slides.forEach((slide, i) => {
    slide.classList.toggle('active', i === index);
    // A hidden slide is out of the tab order and of what a screen reader reads.
    slide.inert = i !== index;
  });
  dots.forEach((dot, i) => dot.classList.toggle('active', i === index));
  return index;
}

function startRotation(container, start) {
  stopHeroRotation();
  let current = showSlide(container, start);
  if (container.querySelectorAll('.hero-slide').length < 2) return;
  heroTimer = setInterval(() => {
    // Never away from under the keyboard: the slide that holds the focus stays.
    if (container.querySelector('.hero-carousel')?.contains(document.activeElement)) return;
    current = showSlide(container, current + 1);
  }, HERO_ROTATE_MS);
}

function wire(container, games, me, ctx) {
  for (const element of container.querySelectorAll('[data-goto]')) {
    element.addEventListener('click', () => navigateTo(element.dataset.goto || 'browse'));
  }
  for (const dot of container.querySelectorAll('.hero-dot')) {
    dot.addEventListener('click', () => startRotation(container, Number(dot.dataset.i)));
  }
  const bySlug = new Map(games.map((game) => [game.slug, game]));
  const slideGame = (button) => bySlug.get(button.closest('.hero-slide').dataset.slug);
  for (const button of container.querySelectorAll('.hero-action-btn')) {
    button.addEventListener('click', () => cardAction(slideGame(button), me));
  }
  for (const button of container.querySelectorAll('.hero-upgrade-btn')) {
    button.addEventListener('click', () => openExternal(upgradeUrl(me?.source)).catch(ignore));
  }
  for (const button of container.querySelectorAll('.hero-notes-btn')) {
    button.addEventListener('click', () => {
      const game = slideGame(button);
      openModal(`${shownTitle(game.title)} — v${game.version} patch notes`, patchNotesHtml(game.patchNotes ?? ''));
    });
  }
}

export function renderHome(container, games, me, ctx) {
  leaveView();
  stopHeroRotation();
  setActiveNav('home');
  // One moment for the whole life of the view, re-renders included.
  const now = Date.now();

  let drawn = [];
  const draw = () => {
    const reached = new Map(drawn.map(({ title, pieces }) => [title, pieces.drawn()]));
    for (const { pieces } of drawn) pieces.stop();
    const { html, shelves } = homeView(homeModel(games, now));
    container.innerHTML = html;
    drawn = drawShelves(container, shelves, games, me, ctx, reached);
  };

  container.scrollTop = 0;
  draw();
  restartAnimation(container, 'view-enter');
  startRotation(container, 0);
  wire(container, games, me, ctx);

  const rerender = () => {
    const top = container.scrollTop;
    const dots = [...container.querySelectorAll('.hero-dot')];
    const active = Math.max(0, dots.findIndex((dot) => dot.classList.contains('active')));
    stopHeroRotation();
    redrawKeepingFocus(container, draw);
    startRotation(container, active);
    wire(container, games, me, ctx);
    container.scrollTop = top;
  };
  onViewCleanup(stopHeroRotation);
  onViewCleanup(() => {
    for (const { pieces } of drawn) pieces.stop();
  });
  onViewCleanup(store.subscribe(rerender));
  onViewCleanup(store.onProgress(progressUpdater(container)));
}
