// The cards' controller: what a card shows of the store's state, the main action
// behind its pill, its clicks and keys, and the shared order of games. The card's
// markup is card-markup.js.

import { errorText, openExternal } from './bridge.js';
import { cardView } from './card-markup.js';
import { watchCovers } from './cover-art.js';
import { renderGamePage } from './game-page.js';
import { isFolderSlug, unfolderableSlugText } from './game-slug.js';
import { cancelAfterAsking } from './install-cancel.js';
import { launchFailed } from './launch-failure.js';
import { showNotice } from './overlays.js';
import { setActiveNav } from './shell.js';
import { gateInfo, store } from './store.js';
import { resumesUpdate } from './unfinished-update.js';
import { upgradeUrl } from './upgrade-url.js';
import { leaveView } from './view-life.js';

// The card's pieces that the game page shares live in modules of their own, so
// that the game page, which a card opens, does not import the cards.
export { progressUpdater } from './progress-updater.js';
export { slugHue } from './slug-hue.js';

const ignore = () => {};

// Later `updatedAt` first (a missing one sorts last), then `displayOrder` ascending.
export function byRecentUpdate(a, b) {
  const byUpdate = (b.updatedAt ?? '').localeCompare(a.updatedAt ?? '');
  return byUpdate !== 0 ? byUpdate : (a.displayOrder ?? 0) - (b.displayOrder ?? 0);
}

// What a card shows of the game now, read from the store.
export function cardLook(game) {
  const state = store.get(game.slug);
  return { state, gate: gateInfo(game, state), offline: store.isOffline(), favourite: store.isFavourite(game.slug) };
}

// One card for the store's current platform.
export const cardHtml = (game) => cardView(game, cardLook(game));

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
      if (!resumesUpdate(state)) {
        store.launch(game.slug).catch((err) => launchFailed(game, errorText(err)));
      } else if (store.isOffline()) {
        showNotice('Offline', 'Reconnect to download or update games.');
      } else {
        store.enqueue(game.slug);
      }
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
