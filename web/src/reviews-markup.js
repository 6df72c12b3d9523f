// The reviews section of the game page: the score with its distribution, the review
// list with its version and perspective filters, and the button that opens the rate
// form for the version the member would review.

import { formatDate } from './format.js';
import { html } from './html.js';
import { renderReviewText } from './review-text.js';
import { filledStar, starsHtml } from './stars.js';

// The version a review from the game page is written for.
export function reviewVersion(game, installedVersion) {
  return installedVersion && installedVersion.trim() !== '' ? installedVersion : game.version;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const mineFor = (doc, version) => (doc.mine ?? []).find((review) => review.version === version);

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
  const rows = [5, 4, 3, 2, 1].map((stars) => {
    const count = counts[stars - 1];
    return html`<div class="distrow"><span class="k">${stars}</span>${filledStar()}<div class="bar"><i style="width:${Math.round((count / total) * 100)}%"></i></div><span class="n">${count}</span></div>`;
  });
  return html`<div class="ov-dist">${rows}</div>`;
}

function scoreHtml(doc) {
  const summary = doc.summary ?? {};
  if (!summary.ratingCount) return html`<div class="ov"><p class="muted ov-empty">No ratings yet — be the first.</p></div>`;
  return html`<div class="ov"><div class="ov-score"><div class="ov-num">${Number(summary.avg).toFixed(1)}<span class="of">/5</span></div>${starsHtml(summary.avg)}<div class="ov-count">${plural(summary.ratingCount, 'rating')}</div></div>${distributionHtml(doc.distribution)}</div>`;
}

// Trimmed, blank skipped, in order of first appearance, each with its count.
function filterSelectHtml(className, allLabel, reviews, field, current) {
  const counts = new Map();
  for (const review of reviews) {
    const value = (review[field] ?? '').trim();
    if (value !== '') counts.set(value, (counts.get(value) ?? 0) + 1);
  }
  const option = (value, label) => html`<option value="${value}"${value === current ? ' selected' : ''}>${label}</option>`;
  const options = [option('all', allLabel), ...[...counts].map(([value, n]) => option(value, `${value} (${n})`))];
  return html`<select class="rev-filt ${className}" aria-label="${allLabel}">${options}</select>`;
}

function avatarLetter(author) {
  const first = Array.from(author ?? '')[0];
  return first === undefined ? '?' : first.toUpperCase();
}

function reviewHtml(review) {
  const perspective = review.perspective ?? '';
  const perspectiveHtml = perspective !== '' ? html`<span class="dot">·</span>${perspective}` : '';
  return html`<div class="rev"><div class="av">${avatarLetter(review.author)}</div><div class="rev-body"><div class="rev-l1"><span class="rev-name">${review.author ?? ''}</span>${starsHtml(review.rating)}</div><div class="rev-meta">${review.gameVersion ?? ''}${perspectiveHtml}<span class="dot">·</span>${formatDate(review.createdAt)}</div><div class="rev-text">${renderReviewText(review.reviewText)}</div></div></div>`;
}

const sectionHtml = (inner) => html`<section class="detail-reviews">${inner}</section>`;
const heading = () => html`<h2 class="rev-h">Reviews</h2>`;

// section: {doc (the reviews document, null while it loads), filters,
// installedVersion, loadFailed (its load gave up), offline}.
export function reviewsHtml(section, game) {
  const { doc, filters } = section;
  if (section.offline) {
    return sectionHtml(html`<div class="rev-top">${heading()}</div><p class="muted">Reconnect to read or write reviews.</p>`);
  }
  if (!doc) {
    const text = section.loadFailed ? "Couldn't load reviews." : 'Loading reviews…';
    return sectionHtml(html`<div class="rev-top">${heading()}</div><p class="muted">${text}</p>`);
  }
  const reviews = doc.reviews ?? [];
  const mine = mineFor(doc, reviewVersion(game, section.installedVersion));
  const rateLabel = mine ? html`${filledStar()} Edit your review` : 'Rate this game';
  const filterBar =
    reviews.length > 0
      ? [
          filterSelectHtml('rev-fver', 'All versions', reviews, 'gameVersion', filters.version),
          filterSelectHtml('rev-fpersp', 'All perspectives', reviews, 'perspective', filters.perspective),
        ]
      : '';
  const shown = filterReviews(reviews, filters);
  const list =
    shown.length > 0
      ? shown.map(reviewHtml)
      : html`<p class="muted">No written reviews${reviews.length > 0 ? ' match these filters' : ' yet'}.</p>`;
  return sectionHtml(
    html`<div class="rev-top">${heading()}<button type="button" class="rev-rate">${rateLabel}</button></div>${scoreHtml(doc)}<div class="rev-bar"><span class="rev-count">${plural(reviews.length, 'review')}</span>${filterBar}</div><div class="rev-list">${list}</div>`,
  );
}
