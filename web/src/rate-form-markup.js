// The rate-and-review form's markup: the game's banner and version, the star
// picker, the perspective, the review text with its emote button, and the buttons.

import { cssUrl } from './css-url.js';
import { html } from './html.js';
import { RATING_LABELS, starInputHtml } from './stars.js';

export const PERSPECTIVES = ['All Perspectives', 'Mystery Perspective'];

const ratingLabel = (rating) => RATING_LABELS[Math.min(5, Math.max(0, Math.round(rating)))];

function heroStyle(banner) {
  const address = cssUrl(banner);
  if (address === '') return '';
  return html` style="${`background-image:url('${address}');background-size:cover;background-position:center;`}"`;
}

// options: title, displayVersion, banner, existing (a review of the member's or
// none), dismissLabel; withEmotes: the build has emotes to pick.
export function rateFormHtml(options, withEmotes) {
  const existing = options.existing ?? null;
  const rating = existing?.rating ?? 0;
  const hint = existing && rating !== 0 ? ratingLabel(rating) : 'Tap a star to rate';
  const perspectives = PERSPECTIVES.map(
    (name) => html`<option value="${name}"${existing?.perspective === name ? ' selected' : ''}>${name}</option>`,
  );
  const emoteButton = withEmotes ? html`<button type="button" class="rate-emote">😀 Emotes</button>` : '';
  const remove = existing ? html`<button type="button" class="rate-remove">Remove rating</button>` : '';
  return html`<div class="rate-modal" role="dialog" aria-modal="true" aria-label="${`Rate ${options.title}`}" tabindex="-1"><div class="rate-hero"${heroStyle(options.banner)}><div class="rate-hero-in"><span class="rate-vchip">${options.displayVersion ?? ''}</span><h3>${options.title}</h3><p class="rate-hero-sub">How was it? Your review appears on the site.</p></div></div><div class="rate-body"><div class="rate-stars">${starInputHtml(rating)}<div class="rate-hint">${hint}</div></div><div class="rate-field"><span>Perspective</span><select class="rate-persp" aria-label="Perspective">${perspectives}</select></div><div class="rate-field"><span>Review · optional</span><div class="rate-ta"><textarea class="rate-text" placeholder="Share your thoughts…" aria-label="Review">${existing?.reviewText ?? ''}</textarea>${emoteButton}</div></div></div><div class="rate-foot">${remove}<span class="rate-status" role="status"></span><button type="button" class="btn-ghost rate-dismiss">${options.dismissLabel ?? 'Not now'}</button><button type="button" class="btn-primary rate-save">Save</button></div></div>`;
}
