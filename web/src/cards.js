// The game card that every grid and shelf shows, its status pill and badges, the
// main action behind the pill, and the shared order of games.

import { errorText, openExternal } from './bridge.js';
import { coverFailed, watchCovers } from './cover-art.js';
import { cssUrl } from './css-url.js';
import { renderGamePage } from './game-page.js';
import { isFolderSlug, unfolderableSlugText } from './game-slug.js';
import { escapeHtml, ntrMeterHtml, pendingVersionText, priceLabel, releasedRecently, shownTitle } from './format.js';
import { icons, starIcon } from './icons.js';
import { cancelAfterAsking } from './install-cancel.js';
import { showNotice } from './overlays.js';
import { progressTexts } from './progress-updater.js';
import { setActiveNav } from './shell.js';
import { slugHue } from './slug-hue.js';
import { gateInfo, store } from './store.js';
import { upgradeUrl } from './upgrade-url.js';
import { isAtLeast } from './versions.js';
import { leaveView } from './view-life.js';

// The card's pieces that the game page shares live in modules of their own, so
// that the game page, which a card opens, does not import the cards.
export { progressUpdater } from './progress-updater.js';
export { slugHue } from './slug-hue.js';

const ignore = () => {};

export const cardPlatformLabels = [
  ['pc', 'PC'],
  ['mac', 'Mac'],
  ['android', 'APK'],
];

// Later `updatedAt` first (a missing one sorts last), then `displayOrder` ascending.
export function byRecentUpdate(a, b) {
  const byUpdate = (b.updatedAt ?? '').localeCompare(a.updatedAt ?? '');
  return byUpdate !== 0 ? byUpdate : (a.displayOrder ?? 0) - (b.displayOrder ?? 0);
}

export function ratingChipHtml(game) {
  const count = game.rating?.ratingCount ?? 0;
  if (!(count > 0)) return '';
  const avg = Number(game.rating.avg).toFixed(1);
  return `<span class="cv-rate" title="${avg} from ${count} rating${count === 1 ? '' : 's'}">${starIcon}${avg}</span>`;
}

export function platformChipsHtml(game) {
  const platforms = game.platforms ?? {};
  const chips = cardPlatformLabels.map(
    ([key, label]) => `<span class="cv-plat${platforms[key] === true ? '' : ' cv-plat-off'}">${label}</span>`,
  );
  return `<span class="cv-platforms">${chips.join('')}</span>`;
}

// The pill only marks what it offers; `cardAction` decides at click time.
export function statusPillHtml(game, gate) {
  const { status } = store.get(game.slug);
  if (gate.locked) {
    return `<button type="button" class="pill pill-upgrade" data-upgrade>⬆ ${escapeHtml(priceLabel(gate.unlockTier))}</button>`;
  }
  if (store.isOffline() && (status === 'not-installed' || status === 'paused')) {
    return '<span class="pill">Connect to install</span>';
  }
  switch (status) {
    case 'playing':
      return '<button type="button" class="pill pill-stop" data-stop>■ Stop</button>';
    case 'downloading':
      return '<button type="button" class="pill pill-installing" data-cancel title="Click to cancel">Installing… ✕</button>';
    case 'queued':
      return '<button type="button" class="pill pill-installing" data-cancel title="Click to cancel">Queued ✕</button>';
    case 'installed':
    case 'update-available':
      return '<span class="pill pill-play">▶ Play</span>';
    case 'paused':
      return '<span class="pill pill-install">▶ Resume</span>';
    default:
      return '<span class="pill pill-install">Install</span>';
  }
}

// What the card's own name adds for a pill that Tab cannot reach (the pill is then
// a plain mark): the game page, which the card opens, has the same action.
function cardName(game, gate, status) {
  const name = `${shownTitle(game.title)}, open the game page`;
  if (gate.locked || (store.isOffline() && (status === 'not-installed' || status === 'paused'))) return name;
  switch (status) {
    case 'installed':
    case 'update-available':
      return `${name} to play`;
    case 'paused':
      return `${name} to resume`;
    case 'not-installed':
      return `${name} to install`;
    default:
      return name;
  }
}

// The cover area's opening tag and its background with the title. The title is
// always there: the style sheet hides it behind a cover that shows (`cv-art--cover`)
// and brings it back when covers are blurred; a cover that fails to load drops the
// class (`watchCovers`) and leaves the slug's gradient, which lies beneath it.
export function coverArtHtml(cover, slug, title) {
  const address = cssUrl(cover);
  const gradient = `linear-gradient(160deg, hsl(${slugHue(slug)},40%,20%) 0%, hsl(${slugHue(slug)},55%,9%) 100%)`;
  const titleHtml = `<span class="cv-title">${escapeHtml(shownTitle(title))}</span>`;
  if (address === '' || coverFailed(address)) {
    return `<div class="cv-art"><div class="cv-art-bg" style="background: ${gradient};"></div>${titleHtml}`;
  }
  return (
    `<div class="cv-art cv-art--cover" data-cover="${escapeHtml(address)}">` +
    `<div class="cv-art-bg" style="${escapeHtml(`background-image: url('${address}'), ${gradient};`)}"></div>${titleHtml}`
  );
}

function cornerMarksHtml(game, state, gate, older) {
  const marks = [];
  if (state.status === 'playing') marks.push('<span class="cv-running">● Running</span>');
  if (!store.isOffline() && state.status === 'update-available' && !gate.updateGated) {
    marks.push('<button type="button" class="cv-update" data-update>↑ Update</button>');
  }
  if (gate.updateGated) {
    const price = escapeHtml(priceLabel(gate.unlockTier));
    marks.push(
      `<button type="button" class="cv-update cv-update--gated" data-upgrade-now title="A newer version needs the ${price} tier — upgrade to get it">⬆ ${price}</button>`,
    );
  }
  if (!gate.locked && older && game.pending) {
    const version = escapeHtml(game.pending.version);
    const price = escapeHtml(priceLabel(game.pending.unlockTier));
    marks.push(
      `<button type="button" class="cv-newer" data-pending-upgrade="${escapeHtml(game.slug)}" title="The latest build (v${version}) is gated — ${pendingVersionText(game.pending)}. Click to upgrade.">🔒 Latest v${version} · ${price}</button>`,
    );
  }
  const favourite = store.isFavourite(game.slug);
  marks.push(
    `<button type="button" class="cv-favourite" data-favourite aria-label="Favourite ${escapeHtml(shownTitle(game.title))}" aria-pressed="${favourite}">${favourite ? '&#9829;' : '&#9825;'}</button>`,
  );
  return marks.join('');
}

// One card for the store's current platform.
export function cardHtml(game) {
  const state = store.get(game.slug);
  const gate = gateInfo(game, state);
  const fresh = releasedRecently(game.releaseDate);
  const names = game.versionsNewestFirst ?? [];
  const caughtUp = Boolean(game.pending) && isAtLeast(state.installedVersion ?? '', game.pending.version, names);
  const older = Boolean(game.olderRelease) && !caughtUp;
  const classes = ['cv'];
  if (state.status === 'playing') classes.push('cv-playing');
  if (fresh) classes.push('cv--fresh');
  if (gate.locked) classes.push('cv--locked');

  const topLeft =
    (fresh ? '<span class="cv-new" title="Released within the last 2 weeks">✦ NEW</span>' : '') +
    ntrMeterHtml(game.isNtr, game.ntrLevel);
  const veil = gate.locked
    ? `<div class="cv-veil" aria-hidden="true"><span class="cv-veil-lock">${icons.lock}</span><span class="cv-veil-text">Unlock at<br><b>${escapeHtml(priceLabel(gate.unlockTier))} tier</b></span></div>`
    : '';
  const tag = game.completed ? '' : '<span class="cv-tag">In Development</span>';
  const version = escapeHtml(state.installedVersion || game.version);
  const versionHtml = gate.gatedNewer
    ? `<span class="cv-version cv-version--older">v${version} · OLDER</span>`
    : `<span class="cv-version">v${version}</span>`;
  let progress = '';
  if (state.status === 'downloading') {
    const slug = escapeHtml(game.slug);
    const { width, label } = progressTexts(state);
    progress = `<div class="cv-progress-wrap"><div class="cv-progress-bar" data-prog="${slug}" style="width: ${width}"></div></div><div class="cv-progress-label" data-proglabel="${slug}">${escapeHtml(label)}</div>`;
  }

  return `<div class="${classes.join(' ')}" data-slug="${escapeHtml(game.slug)}" role="button" tabindex="0" aria-label="${escapeHtml(cardName(game, gate, state.status))}">
${coverArtHtml(game.cover, game.slug, game.title)}<div class="cv-overlay"></div><div class="cv-tl">${topLeft}</div><div class="cv-tr">${cornerMarksHtml(game, state, gate, older)}</div>${veil}${tag}</div>
<div class="cv-footer">${versionHtml}${ratingChipHtml(game)}${platformChipsHtml(game)}${statusPillHtml(game, gate)}</div>${progress}
</div>`;
}

// The main action of a game, from its state at the moment of the click.
export function cardAction(game, me) {
  const state = store.get(game.slug);
  if (gateInfo(game, state).locked) {
    openExternal(upgradeUrl(me?.source)).catch(ignore);
    return;
  }
  const { status } = state;
  if (store.isOffline() && (status === 'not-installed' || status === 'paused')) {
    showNotice('Offline', 'Reconnect to install this game.');
    return;
  }
  if (status === 'not-installed' && !isFolderSlug(game.slug)) {
    showNotice("Can't install", unfolderableSlugText(game.slug));
    return;
  }
  switch (status) {
    case 'not-installed':
    case 'paused':
      store.enqueue(game.slug);
      break;
    case 'queued':
    case 'downloading':
      cancelAfterAsking(game.slug);
      break;
    case 'installed':
    case 'update-available':
      store.launch(game.slug).catch((err) => showNotice(`Couldn't launch ${shownTitle(game.title)}`, errorText(err)));
      break;
    case 'playing':
      store.stop(game.slug);
      break;
  }
}

// Leaves the current view for the game page; its back button returns to `origin`.
export function openGamePage(container, game, games, me, ctx, origin) {
  leaveView();
  setActiveNav('');
  renderGamePage(container, game, games, me, ctx, origin);
}

// Wires every card with a `data-slug` of `games` inside `root` (by default the
// container; a piece of a long list before it joins the container).
export function bindCards(container, games, me, ctx, origin, root = container) {
  watchCovers(root);
  const bySlug = new Map(games.map((game) => [game.slug, game]));
  for (const card of root.querySelectorAll('.cv')) {
    const game = card.dataset.slug === undefined ? undefined : bySlug.get(card.dataset.slug);
    if (!game) continue;
    const within = (target, selector) => {
      const found = target.closest(selector);
      return found !== null && card.contains(found);
    };
    card.addEventListener('click', (event) => {
      const { target } = event;
      if (within(target, '[data-favourite]')) {
        event.stopPropagation();
        store.toggleFavourite(game.slug);
      } else if (within(target, '[data-pending-upgrade], [data-upgrade-now]')) {
        event.stopPropagation();
        openExternal(upgradeUrl(me?.source)).catch(ignore);
      } else if (within(target, '[data-update]')) {
        event.stopPropagation();
        store.enqueue(game.slug);
      } else if (within(target, '.pill')) {
        event.stopPropagation();
        cardAction(game, me);
      } else {
        openGamePage(container, game, games, me, ctx, origin);
      }
    });
    card.addEventListener('keydown', (event) => {
      if (within(event.target, 'button')) return;
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      openGamePage(container, game, games, me, ctx, origin);
    });
  }
}
