// The "Updates" view: the installed games of the current list that have a newer
// version the member may install, each queued on its own or all at once.

import { shownTitle } from './format.js';
import { html } from './html.js';
import { icons } from './icons.js';
import { store } from './store.js';
import { emptyStateHtml, tabViewHtml } from './tab-view.js';
import { thumbStyle } from './thumbnails.js';
import { onViewCleanup } from './view-life.js';

function rowHtml(game) {
  const installed = store.get(game.slug).installedVersion ?? '?';
  return html`<div class="update-row"><div class="update-thumb" style="${thumbStyle(game)}"></div><div class="update-info"><div class="update-title">${shownTitle(game.title)}</div><div class="muted update-versions">v${installed} → v${game.version}</div></div><button type="button" class="btn-update btn-sm" data-slug="${game.slug}">Update</button></div>`;
}

export function renderUpdates(container, games) {
  const bySlug = new Map(games.map((game) => [game.slug, game]));
  const rowSlugs = () => store.updatable().filter((slug) => bySlug.has(slug));

  function bodyHtml() {
    if (store.isOffline()) return html`<p class="muted">Reconnect to check for game updates.</p>`;
    const slugs = rowSlugs();
    if (slugs.length === 0) {
      return emptyStateHtml(
        icons.checkCircle,
        "Everything's up to date",
        "When an installed game gets a new version, it'll appear here.",
      );
    }
    return html`<div class="update-toolbar"><button type="button" id="update-all-btn" class="btn-primary btn-sm">Update all</button></div><div class="update-list">${slugs.map((slug) => rowHtml(bySlug.get(slug)))}</div>`;
  }

  function draw() {
    container.innerHTML = tabViewHtml('Updates', 'New versions available for your installed games.', bodyHtml());
    container.scrollTop = 0;
    container.firstElementChild.addEventListener('click', (event) => {
      const button = event.target.closest('button');
      if (!button) return;
      if (button.id === 'update-all-btn') {
        for (const slug of rowSlugs()) store.enqueue(slug);
      } else if (button.dataset.slug !== undefined) {
        store.enqueue(button.dataset.slug);
      }
    });
  }

  draw();
  onViewCleanup(store.subscribe(draw));
}
