// The home view's markup: the rotating hero of recent games, the member's favourites
// and recently played games, and the fixed shelves (new releases, updates ready,
// installed, higher tiers, coming soon, available content). It draws the lists the
// home controller chose; the cards of the game shelves are drawn into their rows
// afterwards, in pieces.

import { coverArtHtml } from './card-markup.js';
import { countdownLabel } from './calendar-labels.js';
import { cssUrl } from './css-url.js';
import { priceLabel, shownTitle } from './format.js';
import { changelogChips, daysAgoLabel } from './home-selections.js';
import { html } from './html.js';
import { slugHue } from './slug-hue.js';
import { RESUME_UPDATE_LABEL, resumesUpdate } from './unfinished-update.js';

function ribbonHtml(game, gate, isFresh, now) {
  if (gate.locked) {
    return html`<div class="hero-ribbon">🔒 UNLOCK AT ${priceLabel(gate.unlockTier)} TIER<span class="hero-ribbon-v">v${gate.latestVersion}</span></div>`;
  }
  if (gate.gatedNewer) {
    return html`<div class="hero-ribbon hero-ribbon--older">↓ OLDER BUILD · LATEST v${gate.latestVersion} AT ${priceLabel(gate.unlockTier)}<span class="hero-ribbon-v">you have v${game.version}</span></div>`;
  }
  if (isFresh) {
    return html`<div class="hero-ribbon">✦ JUST DROPPED<span class="hero-ribbon-v">v${game.version} · ${daysAgoLabel(game.releaseDate, now)}</span></div>`;
  }
  return html`<div class="hero-ribbon" style="background:rgba(122,104,245,.85);box-shadow:none;">RECENTLY UPDATED<span class="hero-ribbon-v">v${game.version}</span></div>`;
}

function chipsHtml(game) {
  const chips = changelogChips(game.changelog);
  const texts =
    chips.length > 0
      ? chips
      : [`v${game.version} · ${String(game.platform ?? 'pc').toUpperCase()} · ${priceLabel(game.requiredTier)} tier`];
  return html`<div class="hero-chips">${texts.map((text) => html`<span class="hero-chip">${text}</span>`)}</div>`;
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
      return resumesUpdate(state) ? RESUME_UPDATE_LABEL : '▶ Play';
    case 'paused':
      return '▶ Resume';
    default:
      return `⬇ Install v${game.version}`;
  }
}

function actionsHtml(game, { state, gate }, offline) {
  const label = actionLabel(game, state, gate);
  const classes = ['btn-primary', 'btn-lg', 'hero-action-btn'];
  if (gate.locked) classes.push('btn-gold');
  if (state.status === 'playing') classes.push('btn-stop');
  const disabled = state.status === 'downloading' || (offline && !state.installPath);
  const main = html`<button type="button" class="${classes.join(' ')}" aria-label="${`${label} — ${shownTitle(game.title)}`}"${disabled ? ' disabled' : ''}>${label}</button>`;
  let second = '';
  if (gate.gatedNewer) {
    const amount = priceLabel(gate.unlockTier);
    second = html`<button type="button" class="btn-ghost btn-lg hero-upgrade-btn" aria-label="${`Upgrade to ${amount} for v${gate.latestVersion}`}">⬆ Upgrade to ${amount}</button>`;
  } else if (game.patchNotes) {
    second = html`<button type="button" class="btn-ghost btn-lg hero-notes-btn" aria-label="${`What's new for ${shownTitle(game.title)}`}">What's new</button>`;
  }
  return html`<div class="hero-actions">${main}${second}</div>`;
}

function slideHtml(game, look, index, isFresh, model) {
  const { gate } = look;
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
  return html`<div class="${classes.join(' ')}" data-slug="${game.slug}" style="${background}">${ribbonHtml(game, gate, isFresh, model.now)}<div class="hero-scrim hero-scrim--ribbon"><h2 class="hero-title">${shownTitle(game.title)}</h2>${chipsHtml(game)}${actionsHtml(game, look, model.offline)}</div></div>`;
}

function heroHtml(model) {
  const { hero, heroLooks } = model;
  if (hero.games.length === 0) return null;
  const slides = hero.games.map((game, i) => slideHtml(game, heroLooks[i], i, hero.isFresh, model));
  const dots =
    hero.games.length >= 2
      ? html`<div class="hero-dots">${hero.games.map(
          (_, i) => html`<button type="button" class="hero-dot${i === 0 ? ' active' : ''}" data-i="${i}" aria-label="Slide ${i + 1}"></button>`,
        )}</div>`
      : '';
  return html`<section class="hero-carousel"><div class="hero-slides">${slides}</div>${dots}</section>`;
}

// `pieces`: the index of the shelf's games among the view's shelves, whose cards
// are drawn into the row in pieces once the markup is in place.
function shelfHtml(title, cards, count, { headClass = '', goto = null, gotoLabel = 'See all →', pieces } = {}) {
  if (count === 0) return null;
  const seeAll = goto ? html`<button type="button" class="shelf-seeall" data-goto="${goto}">${gotoLabel}</button>` : '';
  const row = pieces === undefined ? '' : html` data-pieces="${pieces}"`;
  return html`<section class="shelf"><div class="shelf-head${headClass ? ` ${headClass}` : ''}"><h3>${title} <span class="shelf-count">${count}</span></h3>${seeAll}</div><div class="shelf-row"${row}>${cards}</div></section>`;
}

export function soonCardHtml(entry) {
  const countdown = countdownLabel(entry.secondsUntil);
  const tier = `$${entry.tier}`;
  const label = `Upcoming: ${shownTitle(entry.title)} v${entry.version}, ${countdown}, ${tier} tier`;
  return html`<div class="cv cv--static cv--soon" role="img" aria-label="${label}">${coverArtHtml(entry.coverUrl, entry.gameSlug, entry.title)}<div class="cv-overlay"></div><span class="cv-soon-tier">${tier}</span><span class="cv-soon-when"><span class="cv-soon-when-num">${countdown}</span></span></div><div class="cv-footer"><span class="cv-version">v${entry.version}</span></div></div>`;
}

// model: {now, offline, hero: {games, isFresh}, heroLooks (each slide's {state,
// gate}), favourites, recentlyPlayed, newReleases, updatesReady, installed, locked,
// upcoming (calendar entries), available}. Answers the markup and the game shelves
// ({title, games}) whose rows name them by index, to draw the cards into.
export function homeView(model) {
  const shelves = [];
  const gameShelf = (title, list, options = {}) => {
    if (list.length === 0) return null;
    shelves.push({ title, games: list });
    return shelfHtml(title, '', list.length, { ...options, pieces: shelves.length - 1 });
  };
  const heroMarkup = heroHtml(model);
  const personal = [gameShelf('Favourites', model.favourites), gameShelf('Recently played', model.recentlyPlayed)];
  const fixed = [
    gameShelf('✦ New releases', model.newReleases, { headClass: 'shelf-head--new', goto: 'browse' }),
    gameShelf('↑ Updates ready', model.updatesReady, { goto: 'updates' }),
    gameShelf('▶ Installed', model.installed, { goto: 'browse' }),
    gameShelf('🔒 Unlock more — higher tiers', model.locked, { goto: 'browse' }),
    shelfHtml('🗓 Coming soon', model.upcoming.map(soonCardHtml), model.upcoming.length, {
      goto: 'calendar',
      gotoLabel: 'Calendar →',
    }),
    gameShelf('✓ Available content', model.available, { goto: 'browse' }),
  ];
  const empty =
    heroMarkup === null && fixed.every((shelf) => shelf === null)
      ? html`<p class="muted empty-msg">No games available yet. Try Refresh.</p>`
      : '';
  const parts = [heroMarkup, ...personal, ...fixed].filter((part) => part !== null);
  return { html: html`<div class="home-scroll">${parts}${empty}</div>`, shelves };
}

export function patchNotesHtml(notes) {
  return notes.trim() !== ''
    ? html`<div class="changelog-text">${notes}</div>`
    : html`<p class="muted">No patch notes available for this release.</p>`;
}
