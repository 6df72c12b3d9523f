// Device pairing: the member confirms a code on the site in their browser while
// this screen polls for it. The code waits in local storage, so a reload or a
// restart resumes the waiting screen instead of starting over.

import { errorText, onPairDeepLink, openExternal, pairBegin, pairCheck } from './bridge.js';
import { describeFailure } from './failure-text.js';
import { escapeHtml } from './format.js';
import mascotUrl from './mascot.png';

const CODE_KEY = 'vmq_pair_code';
const POLL_MS = 2000;
// How long a start waits before it can be cancelled.
const CANCEL_AFTER_MS = 1000;
const ignore = () => {};

const HEADING = `<div class="login-logo"><img class="login-cat" src="${mascotUrl}" alt="Velmora"><h1>Velmora Launcher</h1><p class="login-subtitle">Your patron library — install, update, and play in one place.</p></div>`;

// Draws the pairing screen into the container; resolves once the first screen is
// drawn. `onPaired` runs when the account has been paired.
export async function renderPairing(container, onPaired) {
  let pollTimer = null;
  let wakeUp = null;
  let deepLink = null;

  function stopPolling() {
    clearInterval(pollTimer);
    pollTimer = null;
  }

  function dropWakeUp() {
    if (!wakeUp) return;
    window.removeEventListener('focus', wakeUp);
    document.removeEventListener('visibilitychange', wakeUp);
    wakeUp = null;
  }

  function dropListener() {
    const registration = deepLink;
    deepLink = null;
    registration?.then((stop) => stop()).catch(ignore);
  }

  function finish() {
    stopPolling();
    dropWakeUp();
    dropListener();
    localStorage.removeItem(CODE_KEY);
  }

  // A false answer or a failure looks the same as a code that still waits.
  function check(code) {
    pairCheck(code).then((paired) => {
      if (paired !== true) return;
      finish();
      onPaired();
    }, ignore);
  }

  function startPolling(code) {
    stopPolling();
    pollTimer = setInterval(() => check(code), POLL_MS);
  }

  // Raised by every start screen and every attempt: an answer for an attempt that is
  // no longer the newest (cancelled, or started over) is dropped.
  let attempt = 0;
  // The first start screen leaves the focus where the page has it.
  let focusStart = false;

  // `detail`: a site client's exact failure text, shown beneath the message for support.
  function drawStart(message, detail = '') {
    attempt += 1;
    stopPolling();
    dropWakeUp();
    const detailHtml = detail === '' ? '' : `<p class="muted failure-detail">${escapeHtml(detail)}</p>`;
    container.innerHTML = `<div class="login">${HEADING}<button type="button" id="pair" class="btn-primary btn-lg">Log in with Patreon / SubscribeStar</button><p id="status" class="muted">${escapeHtml(message)}</p>${detailHtml}</div>`;
    const button = container.querySelector('#pair');
    button.addEventListener('click', () => begin(button));
    // After a failed start or a cancel the keyboard is back on the one thing to do next.
    if (focusStart) button.focus();
    focusStart = true;
  }

  // While the sign-in starts, the last attempt's failure is gone and a Cancel leads
  // back to the start screen (a site that never answers would otherwise hold it).
  async function begin(button) {
    const mine = ++attempt;
    const current = () => mine === attempt;
    button.disabled = true;
    button.textContent = 'Opening browser…';
    container.querySelector('#status').textContent = '';
    container.querySelector('.failure-detail')?.remove();
    // Offered once the start has taken a moment, so that it never appears under the
    // pointer that pressed the button (a second press there would cancel at once).
    setTimeout(() => {
      if (!current() || !button.isConnected) return;
      const cancel = document.createElement('button');
      cancel.type = 'button';
      cancel.id = 'pair-cancel';
      cancel.className = 'btn-ghost';
      cancel.textContent = 'Cancel';
      cancel.addEventListener('click', () => {
        localStorage.removeItem(CODE_KEY);
        drawStart('');
      });
      button.after(cancel);
      cancel.focus();
    }, CANCEL_AFTER_MS);
    let code;
    let address;
    try {
      [code, address] = await pairBegin();
      if (!current()) return;
      localStorage.setItem(CODE_KEY, code);
      await openExternal(address);
    } catch (err) {
      if (!current()) return;
      localStorage.removeItem(CODE_KEY);
      const failure = describeFailure(errorText(err));
      drawStart(`Couldn't start sign-in: ${failure.summary}`, failure.detail);
      return;
    }
    if (!current()) return;
    drawWaiting(code, address);
  }

  function drawWaiting(code, address) {
    container.innerHTML = `<div class="login">${HEADING}<p class="login-wait">Waiting for confirmation…</p><p class="muted login-wait-sub">Finish linking in your browser — we'll bring you back here automatically.</p><div class="login-wait-actions"><button type="button" id="reopen" class="btn-ghost">Reopen page</button><button type="button" id="cancel" class="btn-ghost">Cancel</button></div></div>`;
    // After a resume the address is empty: the opener refuses it and nothing is shown.
    container.querySelector('#reopen').addEventListener('click', () => openExternal(address).catch(ignore));
    container.querySelector('#cancel').addEventListener('click', () => {
      finish();
      drawStart('');
    });
    startPolling(code);
    dropListener();
    deepLink = onPairDeepLink(() => check(code));
    deepLink.catch(ignore);
    dropWakeUp();
    wakeUp = () => {
      if (document.visibilityState !== 'visible') return;
      const stored = localStorage.getItem(CODE_KEY);
      if (!stored) return;
      check(stored);
      if (pollTimer === null) startPolling(stored);
    };
    window.addEventListener('focus', wakeUp);
    document.addEventListener('visibilitychange', wakeUp);
  }

  const stored = localStorage.getItem(CODE_KEY);
  if (stored) drawWaiting(stored, '');
  else drawStart('');
}
