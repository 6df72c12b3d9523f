// The "Downloads" view: every install or update of the current list that runs,
// waits, is paused or failed, with live progress and the actions of its state.

import { withData } from './dom.js';
import { redrawKeepingFocus } from './focus-return.js';
import { failureHtml } from './failure-notice.js';
import { describeFailure } from './failure-text.js';
import { shownTitle } from './format.js';
import { html } from './html.js';
import { icons } from './icons.js';
import { cancelAfterAsking } from './install-cancel.js';
import { installProgressText, progressPercent } from './progress.js';
import { store } from './store.js';
import { emptyStateHtml, tabViewHtml } from './tab-view.js';
import { thumbStyle } from './thumbnails.js';
import { onViewCleanup } from './view-life.js';

const RANKS = { downloading: 0, queued: 1 };
const rankOf = (state) => RANKS[state.status] ?? 2;

const button = (label, action, slug, primary = false) =>
  html`<button type="button" class="${primary ? 'btn-primary' : 'btn-ghost'} btn-sm" data-action="${action}" data-slug="${slug}">${label}</button>`;

// A site client's failure reads as the member's sentence above its exact text.
const errorHtml = (text) => (describeFailure(text).kind === 'other' ? text : failureHtml(text, { login: false }));

// The state block and the buttons of one row, by the first case that fits.
function stateAndActions(state, slug) {
  if (state.downloadFailed) {
    return [
      html`<div class="dl-error">${errorHtml(state.error || 'Download failed')}</div>`,
      [button('Retry', 'resume', slug, true), button('Dismiss', 'dismiss', slug)],
    ];
  }
  switch (state.status) {
    case 'downloading':
      return [
        html`<div class="install-bar-progress"><div class="install-bar-progress-inner" data-prog="${slug}" style="width: ${progressPercent(state.progress)}%"></div></div><div class="muted dl-label" data-proglabel="${slug}">${installProgressText(state)}</div>`,
        [button('Pause', 'pause', slug), button('Cancel', 'cancel', slug)],
      ];
    case 'queued':
      return [html`<div class="muted dl-label">Queued</div>`, button('Cancel', 'cancel', slug)];
    case 'paused':
      return [html`<div class="muted dl-label">Paused</div>`, [button('Resume', 'resume', slug), button('Cancel', 'cancel', slug)]];
    default:
      return ['', ''];
  }
}

function rowHtml(game, state) {
  const thumb = game.cover
    ? html`<img class="dl-thumb" src="${game.cover}" alt="">`
    : html`<span class="dl-thumb dl-thumb-fallback" style="${thumbStyle({ slug: game.slug })}"></span>`;
  const [stateHtml, actionsHtml] = stateAndActions(state, game.slug);
  return html`<div class="dl-row">${thumb}<div class="dl-row-main"><div class="dl-title">${shownTitle(game.title)}</div>${stateHtml}</div><div class="dl-row-actions">${actionsHtml}</div></div>`;
}

const ACTIONS = {
  resume: (slug) => store.enqueue(slug),
  pause: (slug) => store.pause(slug),
  cancel: (slug) => cancelAfterAsking(slug),
  dismiss: (slug) => store.dismissDownload(slug),
};

export function renderDownloads(container, games) {
  const bySlug = new Map(games.map((game) => [game.slug, game]));

  function bodyHtml() {
    const rows = store
      .activeSlugs()
      .filter((slug) => bySlug.has(slug))
      .map((slug) => ({ game: bySlug.get(slug), state: store.get(slug) }));
    if (rows.length === 0) {
      return emptyStateHtml(
        icons.downloads,
        'No active downloads',
        'Installs and updates you start from the Library will show up here.',
      );
    }
    // A stable sort: within a rank the store's order stays.
    rows.sort((a, b) => rankOf(a.state) - rankOf(b.state));
    return html`<div class="dl-list">${rows.map(({ game, state }) => rowHtml(game, state))}</div>`;
  }

  function draw() {
    redrawKeepingFocus(container, () => {
      container.innerHTML = tabViewHtml('Downloads', 'Active, queued, paused, and failed downloads.', bodyHtml());
    });
    container.scrollTop = 0;
    container.firstElementChild.addEventListener('click', (event) => {
      const target = event.target.closest('button[data-action]');
      if (target) ACTIONS[target.dataset.action]?.(target.dataset.slug);
    });
  }

  // Progress moves the bar and the label of one row in place.
  function onProgress(slug) {
    const state = store.get(slug);
    for (const bar of withData(container, 'prog', slug)) bar.style.width = `${progressPercent(state.progress)}%`;
    for (const label of withData(container, 'proglabel', slug)) label.textContent = installProgressText(state);
  }

  draw();
  onViewCleanup(store.subscribe(draw));
  onViewCleanup(store.onProgress(onProgress));
}
