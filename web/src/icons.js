// Inline SVG icons, drawn for the launcher: 24 x 24 line drawings in the current
// text colour, hidden from assistive technology.

import { raw } from './html.js';

// Fixed markup written here, placed as it is.
const line = (paths) =>
  raw(`<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${paths}</svg>`);

export const icons = {
  home: line('<path d="M3 10.5 12 3l9 7.5"/><path d="M5 9v11h14V9"/><path d="M10 20v-6h4v6"/>'),
  gamepad: line(
    '<path d="M6 8h12a4 4 0 0 1 3.9 4.9l-1 4.4a2.5 2.5 0 0 1-4.3 1.1L14.5 16h-5l-2.1 2.4a2.5 2.5 0 0 1-4.3-1.1l-1-4.4A4 4 0 0 1 6 8z"/><path d="M8 11v3M6.5 12.5h3"/><path d="M15.5 12h.01M17.5 13.5h.01"/>',
  ),
  grid: line(
    '<rect x="4" y="4" width="7" height="7" rx="1.5"/><rect x="13" y="4" width="7" height="7" rx="1.5"/><rect x="4" y="13" width="7" height="7" rx="1.5"/><rect x="13" y="13" width="7" height="7" rx="1.5"/>',
  ),
  calendar: line('<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17"/><path d="M8 3v4M16 3v4"/>'),
  smile: line('<circle cx="12" cy="12" r="9"/><path d="M8.5 14.5a4.5 4.5 0 0 0 7 0"/><path d="M9 9.5h.01M15 9.5h.01"/>'),
  updates: line('<circle cx="12" cy="12" r="9"/><path d="M12 16.5v-9"/><path d="m8 11 4-4 4 4"/>'),
  downloads: line('<path d="M12 3.5v11"/><path d="m7.5 10 4.5 4.5 4.5-4.5"/><path d="M4 15v4.5h16V15"/>'),
  checkCircle: line('<circle cx="12" cy="12" r="9"/><path d="m8 12.5 2.8 2.8L16.5 9.5"/>'),
  sliders: line(
    '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/><circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>',
  ),
  lock: line('<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/><path d="M12 14.5v2.5"/>'),
};

// The filled star of the rating chip.
export const starIcon = raw(
  '<svg viewBox="0 0 24 24" aria-hidden="true"><path fill="#e7b44c" d="M12 2.8l2.8 5.9 6.4.8-4.7 4.4 1.2 6.4L12 17.2l-5.7 3.1 1.2-6.4-4.7-4.4 6.4-.8z"/></svg>',
);
