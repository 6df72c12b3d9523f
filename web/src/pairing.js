// Device pairing: the member confirms a code on the site in their browser while
// this screen polls for it. The code waits in local storage, so a reload or a
// restart resumes the waiting screen instead of starting over.

import { errorText, onPairDeepLink, openExternal, pairBegin, pairCheck } from './bridge.js';
import { describeFailure } from './failure-text.js';
import { pairingStartHtml, pairingWaitHtml } from './pairing-markup.js';

const CODE_KEY = 'vmq_pair_code';
const POLL_MS = 2000;
const ignore = () => {};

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

  // `detail`: a site client's exact failure text, shown beneath the message for support.
  function drawStart(message, detail = '') {
    stopPolling();
    dropWakeUp();
    container.innerHTML = pairingStartHtml(message, detail);
    const button = container.querySelector('#pair');
    button.addEventListener('click', () => begin(button));
  }

  async function begin(button) {
    button.disabled = true;
    button.textContent = 'Opening browser…';
    let code;
    let address;
    try {
      [code, address] = await pairBegin();
      localStorage.setItem(CODE_KEY, code);
      await openExternal(address);
    } catch (err) {
      localStorage.removeItem(CODE_KEY);
      const failure = describeFailure(errorText(err));
      drawStart(`Couldn't start sign-in: ${failure.summary}`, failure.detail);
      return;
    }
    drawWaiting(code, address);
  }

  function drawWaiting(code, address) {
    container.innerHTML = pairingWaitHtml();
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
