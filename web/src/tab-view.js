// The frame of the views with a heading: title, subtitle, then the view's body.

import { escapeHtml } from './format.js';

export function tabViewHtml(title, subtitle, bodyHtml) {
  return (
    '<div class="tab-view view-enter">' +
    `<div class="tab-header"><h2>${escapeHtml(title)}</h2><p class="tab-sub">${escapeHtml(subtitle)}</p></div>` +
    `${bodyHtml}</div>`
  );
}

export function emptyStateHtml(icon, heading, text) {
  return `<div class="empty-state"><div class="empty-state-icon">${icon}</div><h3>${escapeHtml(heading)}</h3><p>${escapeHtml(text)}</p></div>`;
}
