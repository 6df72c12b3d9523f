// The markup of the launcher's own update: the prompt, the updating notice and the
// download banner of a portable copy.

import { html } from './html.js';

// The dialog around `body` and `foot`, both markup.
export const updateDialogHtml = (label, body, foot = '') =>
  html`<div class="modal modal-sm update-modal" role="dialog" aria-modal="true" aria-label="${label}"><div class="modal-body update-modal-body">${body}</div>${foot}</div>`;

export const updatePromptHtml = (version, notes) =>
  updateDialogHtml(
    'Update available',
    html`<div class="update-badge" aria-hidden="true">↑</div><h3 class="update-title">Update available</h3><p class="update-version">Velmora Launcher <b>v${version}</b></p><p class="muted update-notes">${notes}</p>`,
    html`<div class="modal-foot"><button type="button" class="btn-ghost" data-answer="later">Later</button><button type="button" class="btn-primary" data-answer="update">Update &amp; restart</button></div>`,
  );

export const updatingHtml = () =>
  updateDialogHtml(
    'Updating…',
    html`<div class="update-spinner" aria-hidden="true"></div><h3 class="update-title">Updating…</h3><p class="muted">Downloading and installing the new version.<br>The launcher will restart automatically.</p>`,
  );

// With a download for this copy the banner offers it; without one it links to
// `elsewhere`, where the release can be had (the link opens in the browser).
export function updateBannerHtml(version, downloadUrl, elsewhere) {
  const available = html`Launcher v${version} is available.`;
  if (downloadUrl) {
    return html`<span id="vmq-update-msg">${available}</span><button type="button" id="vmq-update-dl">Download</button><button type="button" id="vmq-update-x" aria-label="Dismiss">✕</button>`;
  }
  return html`<span id="vmq-update-msg">${available} Get it at <a id="vmq-update-link" href="${elsewhere}" target="_blank" rel="noreferrer">${elsewhere}</a>.</span><button type="button" id="vmq-update-x" aria-label="Dismiss">✕</button>`;
}
