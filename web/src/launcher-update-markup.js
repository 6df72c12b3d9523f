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

// withDownload: the release names a download for this copy.
export const updateBannerHtml = (withDownload) =>
  html`<span id="vmq-update-msg"></span>${withDownload ? html`<button type="button" id="vmq-update-dl">Download</button>` : ''}<button type="button" id="vmq-update-x" aria-label="Dismiss">✕</button>`;
