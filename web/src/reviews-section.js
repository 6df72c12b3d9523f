// The reviews section of the game page: the score with its distribution, the
// review list with its version and perspective filters, and the button that opens
// the rate form for the version the member would review.

import { openExternal } from './bridge.js';
import { escapeHtml, formatDate, shownTitle } from './format.js';
import { openRateModal } from './rate-modal.js';
import { renderReviewText } from './review-text.js';
import { ensureHalfStarGradient, filledStar, starsHtml } from './stars.js';
import { store } from './store.js';

const ignore = () => {};

export const newReviewFilters = () => ({ version: 'all', perspective: 'all' });

// The version a review from the game page is written for.
export function reviewVersion(game, installedVersion) {
  return installedVersion && installedVersion.trim() !== '' ? installedVersion : game.version;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

const mineFor = (doc, version) => (doc.mine ?? []).find((review) => review.version === version);

export function filterReviews(reviews, filters) {
  return reviews.filter(
    (review) =>
      (filters.version === 'all' || (review.gameVersion ?? '') === filters.version) &&
      (filters.perspective === 'all' || (review.perspective ?? '') === filters.perspective),
  );
}

export function distributionHtml(distribution) {
  const counts = [1, 2, 3, 4, 5].map((stars) => Number(distribution?.[stars - 1] ?? 0) || 0);
  const total = counts.reduce((sum, n) => sum + n, 0) || 1;
  const rows = [5, 4, 3, 2, 1]
    .map((stars) => {
      const count = counts[stars - 1];
      return (
        `<div class="distrow"><span class="k">${stars}</span>${filledStar()}` +
        `<div class="bar"><i style="width:${Math.round((count / total) * 100)}%"></i></div>` +
        `<span class="n">${count}</span></div>`
      );
    })
    .join('');
  return `<div class="ov-dist">${rows}</div>`;
}

function scoreHtml(doc) {
  const summary = doc.summary ?? {};
  if (!summary.ratingCount) return '<div class="ov"><p class="muted ov-empty">No ratings yet — be the first.</p></div>';
  return (
    '<div class="ov"><div class="ov-score">' +
    `<div class="ov-num">${Number(summary.avg).toFixed(1)}<span class="of">/5</span></div>` +
    starsHtml(summary.avg) +
    `<div class="ov-count">${plural(summary.ratingCount, 'rating')}</div>` +
    `</div>${distributionHtml(doc.distribution)}</div>`
  );
}

// Trimmed, blank skipped, in order of first appearance, each with its count.
function filterSelectHtml(className, allLabel, reviews, field, current) {
  const counts = new Map();
  for (const review of reviews) {
    const value = (review[field] ?? '').trim();
    if (value !== '') counts.set(value, (counts.get(value) ?? 0) + 1);
  }
  const option = (value, label) =>
    `<option value="${escapeHtml(value)}"${value === current ? ' selected' : ''}>${escapeHtml(label)}</option>`;
  const options = [option('all', allLabel), ...[...counts].map(([value, n]) => option(value, `${value} (${n})`))];
  return `<select class="rev-filt ${className}" aria-label="${allLabel}">${options.join('')}</select>`;
}

function avatarLetter(author) {
  const first = Array.from(author ?? '')[0];
  return first === undefined ? '?' : first.toUpperCase();
}

function reviewHtml(review) {
  const perspective = review.perspective ?? '';
  const meta =
    escapeHtml(review.gameVersion ?? '') +
    (perspective !== '' ? `<span class="dot">·</span>${escapeHtml(perspective)}` : '') +
    `<span class="dot">·</span>${escapeHtml(formatDate(review.createdAt))}`;
  return (
    '<div class="rev">' +
    `<div class="av">${escapeHtml(avatarLetter(review.author))}</div>` +
    '<div class="rev-body">' +
    `<div class="rev-l1"><span class="rev-name">${escapeHtml(review.author ?? '')}</span>${starsHtml(review.rating)}</div>` +
    `<div class="rev-meta">${meta}</div>` +
    `<div class="rev-text">${renderReviewText(review.reviewText)}</div>` +
    '</div></div>'
  );
}

const sectionHtml = (inner) => `<section class="detail-reviews">${inner}</section>`;
const heading = '<h2 class="rev-h">Reviews</h2>';

// doc: the reviews document, null while it loads; loadFailed: its load gave up.
export function reviewsHtml(doc, game, filters, installedVersion, loadFailed = false) {
  if (store.isOffline()) {
    return sectionHtml(`<div class="rev-top">${heading}</div><p class="muted">Reconnect to read or write reviews.</p>`);
  }
  if (!doc) {
    const text = loadFailed ? "Couldn't load reviews." : 'Loading reviews…';
    return sectionHtml(`<div class="rev-top">${heading}</div><p class="muted">${text}</p>`);
  }
  const reviews = doc.reviews ?? [];
  const mine = mineFor(doc, reviewVersion(game, installedVersion));
  const rateLabel = mine ? `${filledStar()} Edit your review` : 'Rate this game';
  const filterBar =
    reviews.length > 0
      ? filterSelectHtml('rev-fver', 'All versions', reviews, 'gameVersion', filters.version) +
        filterSelectHtml('rev-fpersp', 'All perspectives', reviews, 'perspective', filters.perspective)
      : '';
  const shown = filterReviews(reviews, filters);
  const list =
    shown.length > 0
      ? shown.map(reviewHtml).join('')
      : `<p class="muted">No written reviews${reviews.length > 0 ? ' match these filters' : ' yet'}.</p>`;
  return sectionHtml(
    `<div class="rev-top">${heading}<button type="button" class="rev-rate">${rateLabel}</button></div>` +
      scoreHtml(doc) +
      `<div class="rev-bar"><span class="rev-count">${plural(reviews.length, 'review')}</span>${filterBar}</div>` +
      `<div class="rev-list">${list}</div>`,
  );
}

// The section's controls, for the page that draws it to call with each click and
// change inside it, however often it is drawn again. `current()` answers what the
// section shows now: {doc, filters, installedVersion}. A filter changes `filters`
// and calls `rerender`; `afterSave` runs when the rate form saved.
export function reviewsControls(game, current, rerender, afterSave) {
  ensureHalfStarGradient();
  const inSection = (target, selector) => target.closest(`.detail-reviews ${selector}`);
  function onClick(event) {
    // Links open in the user's browser, never in the launcher's window.
    const link = inSection(event.target, '.rev-text a[href]');
    if (link) {
      event.preventDefault();
      openExternal(link.getAttribute('href')).catch(ignore);
      return;
    }
    if (!inSection(event.target, '.rev-rate')) return;
    const { doc, installedVersion } = current();
    const version = reviewVersion(game, installedVersion);
    const existing = mineFor(doc, version);
    let displayVersion = version;
    if (existing?.displayVersion) displayVersion = existing.displayVersion;
    else if (version === game.version) displayVersion = game.displayVersion || game.version;
    openRateModal({
      title: shownTitle(game.title),
      displayVersion,
      slug: game.slug,
      version,
      banner: game.banner || game.cover,
      existing,
      dismissLabel: 'Cancel',
      onSaved: afterSave,
    });
  }
  function onChange(event) {
    for (const [selector, field] of [
      ['.rev-fver', 'version'],
      ['.rev-fpersp', 'perspective'],
    ]) {
      if (!event.target.matches(`.detail-reviews ${selector}`)) continue;
      current().filters[field] = event.target.value;
      rerender();
    }
  }
  return { onClick, onChange };
}
