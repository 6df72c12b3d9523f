// Review texts to markup: ":name:" emotes, "||spoilers||" and web links, one line at
// a time. Markup is recognised on the raw text and every piece is escaped where it
// is placed, so nothing a reviewer writes can add markup of its own.

import { emoteImageHtml } from './emotes.js';
import { escapeHtml } from './format.js';

// Tried in this order at each position; the leftmost match wins.
const FORMS = /(:[A-Za-z0-9_]+:)|\|\|([^]+?)\|\||(https?:\/\/\S+)/g;

const emoteHtml = (form) => emoteImageHtml(form.slice(1, -1), 'emote');

const spoilerHtml = (inner) =>
  `<span class="hx-spoiler" tabindex="0" title="Spoiler — hover to reveal">${escapeHtml(inner)}</span>`;

function linkHtml(address) {
  const escaped = escapeHtml(address);
  return `<a href="${escaped}" target="_blank" rel="noreferrer">${escaped}</a>`;
}

function lineHtml(line) {
  let html = '';
  let from = 0;
  for (const match of line.matchAll(FORMS)) {
    html += escapeHtml(line.slice(from, match.index));
    const [form, emote, spoiler, link] = match;
    if (emote !== undefined) html += emoteHtml(emote);
    else if (spoiler !== undefined) html += spoilerHtml(spoiler);
    else html += linkHtml(link);
    from = match.index + form.length;
  }
  return html + escapeHtml(line.slice(from));
}

export function renderReviewText(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .map(lineHtml)
    .join('<br>');
}
