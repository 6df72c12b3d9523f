// Texts that every view writes into markup: prices, sizes, dates, the unlock
// countdown, the pending-version text and the NTR meter.

import { html } from './html.js';

// At most `max` UTF-16 units of `text` followed by an ellipsis when it was longer,
// never splitting a surrogate pair: what the site sends may be of any length, what
// the views draw is not.
export function clipText(text, max) {
  if (text.length <= max) return text;
  const cut = /[\uD800-\uDBFF]/.test(text[max - 1]) ? max - 1 : max;
  return `${text.slice(0, cut)}…`;
}

// A game's title as the views draw it: the site's text, cut to a length any view can
// lay out.
const TITLE_MAX = 200;
export function shownTitle(title) {
  return clipText(String(title ?? ''), TITLE_MAX);
}

// Tier amounts the site sends that are shown as another price.
export const TIER_DISPLAY_PRICES = new Map([
  [4, 5],
  [9, 10],
  [14, 15],
  [24, 25],
]);

export function displayPrice(amount) {
  return TIER_DISPLAY_PRICES.get(amount) ?? amount;
}

export function priceLabel(amount) {
  return amount <= 0 ? 'Free' : `$${displayPrice(amount)}`;
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatSize(bytes) {
  if (bytes >= GB) return `${(bytes / GB).toFixed(1)} GB`;
  if (bytes >= MB) return `${Math.round(bytes / MB)} MB`;
  if (bytes >= KB) return `${Math.round(bytes / KB)} KB`;
  return `${bytes} B`;
}

export function formatDate(seconds) {
  if (!seconds) return '';
  return new Date(seconds * 1000).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
}

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const RECENT_SECONDS = 14 * 86_400;

export function unlockCountdown(seconds, now = Date.now()) {
  if (!seconds) return 'soon';
  const ms = seconds * 1000 - now;
  if (ms <= 0) return 'soon';
  const hours = Math.floor(ms / HOUR_MS);
  const days = Math.floor(hours / 24);
  if (days >= 1) return `in ${days}d ${hours % 24}h`;
  if (hours >= 1) return `in ${hours}h`;
  return `in ${Math.max(1, Math.floor(ms / MINUTE_MS))}m`;
}

export function releasedRecently(releaseDate, now = Date.now()) {
  if (releaseDate === null || releaseDate === undefined) return false;
  const age = now / 1000 - releaseDate;
  return age >= 0 && age <= RECENT_SECONDS;
}

export function pendingVersionText(pending, now = Date.now()) {
  const version = pending.version;
  if (pending.unlocksAt !== null && pending.unlocksAt !== undefined && pending.unlocksAt * 1000 > now) {
    return `Latest v${version} unlocks ${unlockCountdown(pending.unlocksAt, now)}`;
  }
  return `Latest v${version} · ${priceLabel(pending.unlockTier)} tier`;
}

export function ntrMeterHtml(isNtr, level, options = {}) {
  if (!isNtr || !(level > 0)) return html``;
  const label = options.label ? html`<span class="ntr-meter-label">NTR</span>` : '';
  const flames = [1, 2, 3].map((i) => html`<span class="ntr-flame${i <= level ? ' active' : ''}">🔥</span>`);
  return html`<span class="ntr-meter" title="NTR level ${level} of 3">${label}${flames}</span>`;
}
