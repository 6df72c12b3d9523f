// The frame of the views with a heading: title, subtitle, then the view's body.

import { html } from './html.js';

// body: markup.
export function tabViewHtml(title, subtitle, body) {
  return html`<div class="tab-view view-enter"><div class="tab-header"><h2>${title}</h2><p class="tab-sub">${subtitle}</p></div>${body}</div>`;
}

export function emptyStateHtml(icon, heading, text) {
  return html`<div class="empty-state"><div class="empty-state-icon">${icon}</div><h3>${heading}</h3><p>${text}</p></div>`;
}
