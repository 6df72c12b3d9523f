// Star graphics of ratings: five display stars with halves, and the star picker of
// the rate form. Stars are inline vector images; a half star is filled through the
// page's one "vmq-half" gradient.

import { html } from './html.js';

const FILLED = '#e7b44c';
const EMPTY = '#3f3a55';
const STAR_PATH = 'M12 2l2.9 6.26 6.85.62-5.16 4.57 1.5 6.72L12 17.3 5.91 20.77l1.5-6.72L2.25 9.48l6.85-.62z';
const HALF_ID = 'vmq-half';

export const RATING_LABELS = ['', 'Hated it', 'Meh', 'Good', 'Great', 'Loved it'];

export const starSvg = (fill) =>
  html`<svg class="st" viewBox="0 0 24 24" aria-hidden="true"><path fill="${fill}" d="${STAR_PATH}"/></svg>`;

export const filledStar = () => starSvg(FILLED);

// Once per page load; later calls find it in place.
export function ensureHalfStarGradient() {
  if (document.getElementById(HALF_ID)) return;
  const holder = document.createElement('div');
  holder.innerHTML = html`<svg width="0" height="0" style="position:absolute" aria-hidden="true" focusable="false"><defs><linearGradient id="${HALF_ID}"><stop offset="50%" stop-color="${FILLED}"/><stop offset="50%" stop-color="${EMPTY}"/></linearGradient></defs></svg>`;
  document.body.appendChild(holder.firstElementChild);
}

const asNumber = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function starsHtml(rating) {
  const value = asNumber(rating);
  // To the nearest half, halves upwards.
  const rounded = Math.round(value * 2) / 2;
  const stars = [1, 2, 3, 4, 5].map((n) => {
    if (rounded >= n) return starSvg(FILLED);
    if (rounded >= n - 0.5) return starSvg(`url(#${HALF_ID})`);
    return starSvg(EMPTY);
  });
  return html`<span class="stars" role="img" aria-label="${value.toFixed(1)} out of 5">${stars}</span>`;
}

export function starInputHtml(value) {
  const chosen = Math.min(5, Math.max(0, Math.round(asNumber(value))));
  const buttons = [1, 2, 3, 4, 5].map(
    (n) =>
      html`<button type="button" class="star-btn" data-star="${n}" aria-label="${`${n} star${n >= 2 ? 's' : ''}`}">${starSvg(n <= chosen ? FILLED : EMPTY)}</button>`,
  );
  return html`<div class="star-input" data-value="${chosen}">${buttons}</div>`;
}

function paint(group, upTo) {
  for (const button of group.querySelectorAll('.star-btn')) {
    button.querySelector('path').setAttribute('fill', Number(button.dataset.star) <= upTo ? FILLED : EMPTY);
  }
}

export function bindStarInput(root, onPick) {
  const group = root.matches('.star-input') ? root : root.querySelector('.star-input');
  for (const button of group.querySelectorAll('.star-btn')) {
    const n = Number(button.dataset.star);
    button.addEventListener('mouseenter', () => paint(group, n));
    button.addEventListener('click', () => {
      group.dataset.value = String(n);
      paint(group, n);
      onPick(n);
    });
  }
  group.addEventListener('mouseleave', () => paint(group, Number(group.dataset.value)));
}
