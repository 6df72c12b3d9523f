// The pairing screen's markup: the start with its message (and a failure's exact
// text beneath it), and the wait for the member's confirmation.

import { html } from './html.js';
import mascotUrl from './mascot.png';

const heading = () =>
  html`<div class="login-logo"><img class="login-cat" src="${mascotUrl}" alt="Velmora"><h1>Velmora Launcher</h1><p class="login-subtitle">Your patron library — install, update, and play in one place.</p></div>`;

// `detail`: a site client's exact failure text, shown beneath the message for support.
export function pairingStartHtml(message, detail = '') {
  const detailHtml = detail === '' ? '' : html`<p class="muted failure-detail">${detail}</p>`;
  return html`<div class="login">${heading()}<button type="button" id="pair" class="btn-primary btn-lg">Log in with Patreon / SubscribeStar</button><p id="status" class="muted">${message}</p>${detailHtml}</div>`;
}

export function pairingWaitHtml() {
  return html`<div class="login">${heading()}<p class="login-wait">Waiting for confirmation…</p><p class="muted login-wait-sub">Finish linking in your browser — we'll bring you back here automatically.</p><div class="login-wait-actions"><button type="button" id="reopen" class="btn-ghost">Reopen page</button><button type="button" id="cancel" class="btn-ghost">Cancel</button></div></div>`;
}
