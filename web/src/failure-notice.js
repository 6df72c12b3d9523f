// A failed call told in a notice or a status block: the member's sentence, the exact text beneath it
// for support, and for an ended session the way back in (log out, so the reload
// shows pairing).

import { describeFailure } from './failure-text.js';
import { html } from './html.js';
import { logOutAndReload } from './session.js';

// The body of a notice or a status block for `err`; `login`: with the "Log in again"
// button for an ended session (whose container binds it through bindFailureActions).
export function failureHtml(err, { login = true } = {}) {
  const failure = describeFailure(err);
  const detail = failure.detail !== '' ? html`<p class="muted failure-detail">${failure.detail}</p>` : '';
  const again =
    failure.kind === 'session' && login ? html`<button type="button" class="btn-primary btn-sm failure-login">Log in again</button>` : '';
  return html`<p class="failure-summary">${failure.summary}</p>${detail}${again}`;
}

// The token may already be gone; pairing starts all the same.
export const logInAgain = () => logOutAndReload({ always: true });

// Binds the "Log in again" button inside `container`, if it has one.
export function bindFailureActions(container) {
  container.querySelector('.failure-login')?.addEventListener('click', logInAgain);
}
