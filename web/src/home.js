// The home view: a rotating hero of recent games, the member's favourites and
// recently played games, and the fixed shelves (new releases, updates ready,
// installed, higher tiers, coming soon, available content).

import { openExternal } from './bridge.js';
import { cachedCalendar, countdownLabel } from './calendar-labels.js';
import { drawCardPieces } from './card-pieces.js';
import { bindCards, cardAction, cardHtml, coverArtHtml, progressUpdater, slugHue } from './cards.js';
import { cssUrl } from './css-url.js';
import { escapeHtml, priceLabel, shownTitle } from './format.js';
import {
  availableContent,
  changelogChips,
  daysAgoLabel,
  heroGames,
  installedGames,
  lockedByTier,
  newReleases,
  updatesReady,
  upcomingByGame,
} from './home-selections.js';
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

const price = (amount) => escapeHtml(priceLabel(amount));

function ribbonHtml(game, gate, isFresh, now) {
  if (gate.locked) {
    return `<div class="hero-ribbon">🔒 UNLOCK AT ${price(gate.unlockTier)} TIER<span class="hero-ribbon-v">v${escapeHtml(gate.latestVersion)}</span></div>`;
  }
  if (gate.gatedNewer) {
    return `<div class="hero-ribbon hero-ribbon--older">↓ OLDER BUILD · LATEST v${escapeHtml(gate.latestVersion)} AT ${price(gate.unlockTier)}<span class="hero-ribbon-v">you have v${escapeHtml(game.version)}</span></div>`;
  }
  if (isFresh) {
    return `<div class="hero-ribbon">✦ JUST DROPPED<span class="hero-ribbon-v">v${escapeHtml(game.version)} · ${daysAgoLabel(game.releaseDate, now)}</span></div>`;
  }
  return `<div class="hero-ribbon" style="background:rgba(122,104,245,.85);box-shadow:none;">RECENTLY UPDATED<span class="hero-ribbon-v">v${escapeHtml(game.version)}</span></div>`;
}

function chipsHtml(game) {
  const chips = changelogChips(game.changelog);
  const texts =
    chips.length > 0
      ? chips
      : [`v${game.version} · ${String(game.platform ?? 'pc').toUpperCase()} · ${priceLabel(game.requiredTier)} tier`];
  return `<div class="hero-chips">${texts.map((text) => `<span class="hero-chip">${escapeHtml(text)}</span>`).join('')}</div>`;
}

function actionLabel(game, state, gate) {
  if (gate.locked) return `⬆ Upgrade to ${priceLabel(gate.unlockTier)} to unlock`;
  switch (state.status) {
    case 'playing':
      return '■ Stop';
    case 'downloading':
      return 'Installing…';
    case 'queued':
      return 'Queued';
    case 'installed':
    case 'update-available':
      return '▶ Play';
    case 'paused':
      return '▶ Resume';
    default:
      return `⬇ Install v${game.version}`;
  }
}

function actionsHtml(game, state, gate) {
  const label = actionLabel(game, state, gate);
  const classes = ['btn-primary', 'btn-lg', 'hero-action-btn'];
  if (gate.locked) classes.push('btn-gold');
  if (state.status === 'playing') classes.push('btn-stop');
  const disabled = state.status === 'downloading' || (store.isOffline() && !state.installPath);
  let html = `<button type="button" class="${classes.join(' ')}" aria-label="${escapeHtml(`${label} — ${shownTitle(game.title)}`)}"${disabled ? ' disabled' : ''}>${escapeHtml(label)}</button>`;
  if (gate.gatedNewer) {
    const amount = priceLabel(gate.unlockTier);
    html += `<button type="button" class="btn-ghost btn-lg hero-upgrade-btn" aria-label="${escapeHtml(`Upgrade to ${amount} for v${gate.latestVersion}`)}">⬆ Upgrade to ${escapeHtml(amount)}</button>`;
  } else if (game.patchNotes) {
    html += `<button type="button" class="btn-ghost btn-lg hero-notes-btn" aria-label="${escapeHtml(`What's new for ${shownTitle(game.title)}`)}">What's new</button>`;
  }
  return `<div class="hero-actions">${html}</div>`;
}

function slideHtml(game, index, isFresh, now) {
  const state = store.get(game.slug);
  const gate = gateInfo(game, state);
  const art = cssUrl(game.banner) || cssUrl(game.cover);
  const classes = ['hero-slide'];
  if (index === 0) classes.push('active');
  if (art !== '') classes.push('hero--img');
  if (gate.locked) classes.push('hero--locked');
  if (gate.gatedNewer) classes.push('hero--gated');
  const hue = slugHue(game.slug);
  const background =
    art !== ''
      ? `background-image: url('${art}');`
      : `background: linear-gradient(120deg, hsl(${hue},45%,15%) 0%, hsl(${hue},60%,8%) 100%);`;
  return (
    `<div class="${classes.join(' ')}" data-slug="${escapeHtml(game.slug)}" style="${escapeHtml(background)}">` +
    ribbonHtml(game, gate, isFresh, now) +
    '<div class="hero-scrim hero-scrim--ribbon">' +
    `<h2 class="hero-title">${escapeHtml(shownTitle(game.title))}</h2>` +
    chipsHtml(game) +
    actionsHtml(game, state, gate) +
    '</div></div>'
  );
}

function heroHtml(hero, now) {
  if (hero.games.length === 0) return '';
  const slides = hero.games.map((game, i) => slideHtml(game, i, hero.isFresh, now)).join('');
  const dots =
    hero.games.length >= 2
      ? '<div class="hero-dots">' +
        hero.games
          .map(
            (_, i) =>
              `<button type="button" class="hero-dot${i === 0 ? ' active' : ''}" data-i="${i}" aria-label="Slide ${i + 1}"></button>`,
          )
          .join('') +
        '</div>'
      : '';
  return `<section class="hero-carousel"><div class="hero-slides">${slides}</div>${dots}</section>`;
}

// `pieces`: the index of the shelf's games among the view's shelves, whose cards
// are drawn into the row in pieces once the markup is in place (drawShelves).
function shelfHtml(title, cards, count, { headClass = '', goto = null, gotoLabel = 'See all →', pieces } = {}) {
  if (count === 0) return '';
  const seeAll = goto ? `<button type="button" class="shelf-seeall" data-goto="${goto}">${gotoLabel}</button>` : '';
  const row = pieces === undefined ? '' : ` data-pieces="${pieces}"`;
  return (
    '<section class="shelf">' +
    `<div class="shelf-head${headClass ? ` ${headClass}` : ''}"><h3>${title} <span class="shelf-count">${count}</span></h3>${seeAll}</div>` +
    `<div class="shelf-row"${row}>${cards}</div>` +
    '</section>'
  );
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

export function soonCardHtml(entry) {
  const countdown = countdownLabel(entry.secondsUntil);
  const tier = `$${entry.tier}`;
  const label = `Upcoming: ${shownTitle(entry.title)} v${entry.version}, ${countdown}, ${tier} tier`;
  return (
    `<div class="cv cv--static cv--soon" role="img" aria-label="${escapeHtml(label)}">` +
    `${coverArtHtml(entry.coverUrl, entry.gameSlug, entry.title)}<div class="cv-overlay"></div>` +
    `<span class="cv-soon-tier">${escapeHtml(tier)}</span>` +
    `<span class="cv-soon-when"><span class="cv-soon-when-num">${countdown}</span></span>` +
    '</div>' +
    `<div class="cv-footer"><span class="cv-version">v${escapeHtml(entry.version)}</span></div>` +
    '</div>'
  );
}

// The home body for the moment `now` at which the view was opened.
// Answers the markup and the game shelves ({title, games}) to draw into it.
function homeHtml(games, now) {
  const shelves = [];
  const gameShelf = (title, list, options = {}) => {
    if (list.length === 0) return '';
    shelves.push({ title, games: list });
    return shelfHtml(title, '', list.length, { ...options, pieces: shelves.length - 1 });
  };
  const statusOf = (slug) => store.get(slug).status;
  const hero = heroGames(games, now);
  const favourites = games.filter((game) => store.isFavourite(game.slug));
  const recentlyPlayed = games
    .filter((game) => store.get(game.slug).installPath && store.lastPlayedAt(game.slug) > 0)
    .sort((a, b) => store.lastPlayedAt(b.slug) - store.lastPlayedAt(a.slug))
    .slice(0, RECENTLY_PLAYED_MAX);
  const upcoming = upcomingByGame(cachedCalendar());
  const fixed = [
    gameShelf('✦ New releases', newReleases(games, now), { headClass: 'shelf-head--new', goto: 'browse' }),
    gameShelf('↑ Updates ready', store.isOffline() ? [] : updatesReady(games, statusOf), { goto: 'updates' }),
    gameShelf('▶ Installed', installedGames(games, statusOf), { goto: 'browse' }),
    gameShelf(
      '🔒 Unlock more — higher tiers',
      lockedByTier(games).filter((game) => gateInfo(game).locked),
      { goto: 'browse' },
    ),
    shelfHtml('🗓 Coming soon', upcoming.map(soonCardHtml).join(''), upcoming.length, {
      goto: 'calendar',
      gotoLabel: 'Calendar →',
    }),
    gameShelf('✓ Available content', availableContent(games, statusOf, now), { goto: 'browse' }),
  ];
  const heroMarkup = heroHtml(hero, now);
  const empty =
    heroMarkup === '' && fixed.every((shelf) => shelf === '')
      ? '<p class="muted empty-msg">No games available yet. Try Refresh.</p>'
      : '';
  // Each shelf's row names its games by their index among `shelves`.
  const personal = gameShelf('Favourites', favourites) + gameShelf('Recently played', recentlyPlayed);
  return {
    html: '<div class="home-scroll">' + heroMarkup + personal + fixed.join('') + empty + '</div>',
    shelves,
  };
}

// Shows slide k (wrapped into range); answers the index shown.
function showSlide(container, k) {
  const slides = container.querySelectorAll('.hero-slide');
  const dots = container.querySelectorAll('.hero-dot');
  if (slides.length === 0) return 0;
  const index = ((k % slides.length) + slides.length) % slides.length;
  slides.forEach((slide, i) => slide.classList.toggle('active', i === index));
  dots.forEach((dot, i) => dot.classList.toggle('active', i === index));
  return index;
}

function startRotation(container, start) {
  stopHeroRotation();
  let current = showSlide(container, start);
  if (container.querySelectorAll('.hero-slide').length < 2) return;
  heroTimer = setInterval(() => {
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
      const notes = game.patchNotes ?? '';
      openModal(
        `${shownTitle(game.title)} — v${game.version} patch notes`,
        notes.trim() !== ''
          ? `<div class="changelog-text">${escapeHtml(notes)}</div>`
          : '<p class="muted">No patch notes available for this release.</p>',
      );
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
    const { html, shelves } = homeHtml(games, now);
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
    draw();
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
