// The rate-and-review form's controller (rate-form-markup.js draws it): "Save" and
// "Remove rating" submit it to the site. It lives in the document body,
// outside the current view, until it is saved or dismissed.

import { errorText, submitReview } from './bridge.js';
import { EMOTES, bindEmotePicker } from './emotes.js';
import { bindFailureActions, failureHtml } from './failure-notice.js';
import { describeFailure } from './failure-text.js';
import { mountOverlay, showNotice } from './overlays.js';
import { PERSPECTIVES, rateFormHtml } from './rate-form-markup.js';
import { RATING_LABELS, bindStarInput } from './stars.js';
import { store } from './store.js';
import { SITE_WAIT_MS } from './time-limit.js';

const NO_STAR_TEXT = 'Pick a star rating first.';

export const SLOW_SAVE_TEXT =
  'The site has not answered yet. Your review may still be saved: the reviews reload when it answers.';

// options: title, displayVersion, slug, version, banner, existing (a review of the
// member's or none), dismissLabel, onSaved, onDismiss.
export function openRateModal(options) {
  if (store.isOffline()) {
    showNotice('Offline', 'Reconnect to write a review.');
    return;
  }
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay rate-overlay';
  overlay.innerHTML = rateFormHtml(options, EMOTES.length > 0);
  const find = (selector) => overlay.querySelector(selector);
  const stars = find('.star-input');
  const hint = find('.rate-hint');
  const status = find('.rate-status');
  let saved = false;
  let open = true;
  // Mounted as every overlay is: Escape closes it, Tab stays inside, and the focus
  // goes back where it was when it closes.
  let close = () => {};

  // The status line is neutral while a request runs and in the danger colour for a
  // refusal or a failure; the form closes on success.
  const showStatus = (text, failed = false) => {
    status.textContent = text;
    status.classList.toggle('is-error', failed);
  };

  const showFailure = (err) => {
    showStatus(errorText(err), true);
    if (describeFailure(err).kind === 'other') return;
    status.innerHTML = failureHtml(err);
    bindFailureActions(status);
  };

  // A write is not cut off by a time limit: the site may still store it. After the
  // usual wait the status says so, and the answer, whenever it comes, is applied:
  // a saved review reloads the reviews even when the form was closed meanwhile.
  const submit = async (rating) => {
    showStatus(rating === 0 ? 'Removing…' : 'Saving…');
    const slow = setTimeout(() => {
      if (open) showStatus(SLOW_SAVE_TEXT);
    }, SITE_WAIT_MS);
    try {
      await submitReview({
        slug: options.slug,
        version: options.version,
        rating,
        reviewText: find('.rate-text').value,
        perspective: find('.rate-persp').value || PERSPECTIVES[0],
      });
    } catch (err) {
      clearTimeout(slow);
      if (open) showFailure(err);
      else showNotice('Review not saved', errorText(err));
      return;
    }
    clearTimeout(slow);
    saved = true;
    options.onSaved?.();
    close();
  };

  bindStarInput(stars, (n) => {
    hint.textContent = RATING_LABELS[n];
    if (status.textContent === NO_STAR_TEXT) showStatus('');
  });
  const emoteButton = find('.rate-emote');
  if (emoteButton) bindEmotePicker(emoteButton, find('.rate-text'));
  find('.rate-save').addEventListener('click', () => {
    const rating = Number(stars.dataset.value) || 0;
    if (rating < 1) {
      showStatus(NO_STAR_TEXT, true);
      return;
    }
    submit(rating);
  });
  find('.rate-remove')?.addEventListener('click', () => submit(0));
  find('.rate-dismiss').addEventListener('click', () => close());
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  close = mountOverlay(overlay, find('.rate-modal'), () => {
    open = false;
    if (!saved) options.onDismiss?.();
  });
}
