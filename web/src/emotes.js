// The site's review emotes: their names and picture addresses (build settings, see
// scripts/emote-settings.mjs) and the picker that inserts ":name:" into a review.

import { trapTab } from './focus-trap.js';
import { escapeHtml } from './format.js';

export const EMOTE_BASE = __VMQ_EMOTE_BASE__;
export const EMOTES = __VMQ_EMOTES__;

const PANEL_WIDTH_ROOM = 328;
const EDGE = 8;

export function emoteUrl(name) {
  return `${EMOTE_BASE}/${encodeURIComponent(name)}.png`;
}

export function emoteImageHtml(name, className) {
  const label = escapeHtml(`:${name}:`);
  return `<img class="${className}" src="${escapeHtml(emoteUrl(name))}" alt="${label}" title="${label}" loading="lazy">`;
}

function pickButtonsHtml(names) {
  return names
    .map(
      (name) =>
        `<button type="button" class="emote-pick" data-name="${escapeHtml(name)}" title="${escapeHtml(`:${name}:`)}"><img src="${escapeHtml(emoteUrl(name))}" alt="${escapeHtml(name)}" loading="lazy"></button>`,
    )
    .join('');
}

export function matchingEmotes(query) {
  const needle = query.trim().toLowerCase();
  return needle === '' ? EMOTES : EMOTES.filter((name) => name.toLowerCase().includes(needle));
}

function insertAtSelection(textarea, text) {
  const end = textarea.value.length;
  const from = textarea.selectionStart ?? end;
  const to = textarea.selectionEnd ?? end;
  textarea.setRangeText(text, from, to, 'end');
  textarea.focus();
  textarea.dispatchEvent(new Event('input', { bubbles: true }));
}

// The button toggles the picker; a press outside it and the button, or Escape,
// closes it. Picking keeps it open.
export function bindEmotePicker(button, textarea) {
  let panel = null;
  let onPress = null;
  let onKey = null;

  const close = () => {
    if (!panel) return;
    panel.remove();
    panel = null;
    document.removeEventListener('mousedown', onPress, true);
    document.removeEventListener('keydown', onKey);
  };

  const open = () => {
    panel = document.createElement('div');
    panel.className = 'emote-pop';
    panel.innerHTML =
      `<input type="search" class="emote-search" placeholder="Search ${EMOTES.length} emotes…" aria-label="Search emotes">` +
      `<div class="emote-grid">${pickButtonsHtml(EMOTES)}</div>`;
    const anchor = button.getBoundingClientRect();
    panel.style.left = `${Math.max(EDGE, Math.min(anchor.left, window.innerWidth - PANEL_WIDTH_ROOM))}px`;
    panel.style.top = `${Math.max(EDGE, anchor.top - EDGE)}px`;
    const search = panel.querySelector('.emote-search');
    const grid = panel.querySelector('.emote-grid');
    search.addEventListener('input', () => {
      grid.innerHTML = pickButtonsHtml(matchingEmotes(search.value));
    });
    grid.addEventListener('click', (event) => {
      const pick = event.target.closest('.emote-pick');
      if (pick) insertAtSelection(textarea, `:${pick.dataset.name}:`);
    });
    onPress = (event) => {
      if (!panel.contains(event.target) && !button.contains(event.target)) close();
    };
    onKey = (event) => {
      if (event.key === 'Escape') close();
    };
    // The panel lies outside the form that traps the keyboard: Tab past either end
    // leaves the picker for its button rather than for the page behind the form.
    trapTab(panel, {
      onLeave: () => {
        close();
        button.focus();
      },
    });
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('keydown', onKey);
    document.body.appendChild(panel);
    search.focus();
  };

  button.addEventListener('click', () => (panel ? close() : open()));
}
