// Review texts to markup: ":name:" emotes, "||spoilers||" and web links, one line at
// a time. Markup is recognised on the raw text and every piece is escaped where it
// is placed, so nothing a reviewer writes can add markup of its own.

import { emoteImageHtml } from './emotes.js';
import { html } from './html.js';

// Tried in this order at each position; the leftmost match wins.
const FORMS = /(:[A-Za-z0-9_]+:)|\|\|([^]+?)\|\||(https?:\/\/\S+)/g;

const emoteHtml = (form) => emoteImageHtml(form.slice(1, -1), 'emote');

const spoilerHtml = (inner) => html`<span class="hx-spoiler" tabindex="0" title="Spoiler — hover to reveal">${inner}</span>`;

const linkHtml = (address) => html`<a href="${address}" target="_blank" rel="noreferrer">${address}</a>`;

function lineHtml(line) {
  const pieces = [];
  let from = 0;
  for (const match of line.matchAll(FORMS)) {
    pieces.push(line.slice(from, match.index));
    const [form, emote, spoiler, link] = match;
    if (emote !== undefined) pieces.push(emoteHtml(emote));
    else if (spoiler !== undefined) pieces.push(spoilerHtml(spoiler));
    else pieces.push(linkHtml(link));
    from = match.index + form.length;
  }
  pieces.push(line.slice(from));
  return html`${pieces}`;
}

export function renderReviewText(text) {
  const lines = String(text ?? '').split(/\r?\n/);
  return html`${lines.map((line, i) => (i === 0 ? lineHtml(line) : html`<br>${lineHtml(line)}`))}`;
}
