// The calendar view: the site's release calendar, asked for each time the view
// opens, listed by UTC day with a countdown per release.

import { getCalendar } from './bridge.js';
import { calendarWhenLabel, groupByUtcDay, setCalendarCache } from './calendar-labels.js';
import { slugHue } from './cards.js';
import { escapeHtml, shownTitle } from './format.js';
import { icons } from './icons.js';
import { withTimeLimit } from './time-limit.js';
import { isCurrentView, viewGeneration } from './view-life.js';

const ignore = () => {};

const message = (text) => `<p class="muted empty-msg">${text}</p>`;

export function calendarPageHtml(content) {
  return (
    '<div class="tab-view view-enter">' +
    '<div class="tab-header"><h2>Calendar</h2><p class="tab-sub">Upcoming releases and when each tier unlocks them.</p></div>' +
    content +
    '</div>'
  );
}

export function calendarWhenClass(secondsUntil) {
  if (secondsUntil <= 0) return 'cal-when cal-when-past';
  return calendarWhenLabel(secondsUntil) === 'Today' ? 'cal-when cal-when-today' : 'cal-when';
}

function coverHtml(entry) {
  const hue = slugHue(entry.gameSlug);
  const fallback = (visible) =>
    `<div class="cal-cover cal-cover-fallback"${visible ? '' : ' hidden'} style="background:linear-gradient(160deg,hsl(${hue},40%,20%),hsl(${hue},55%,9%))">${escapeHtml(shownTitle(entry.title))}</div>`;
  if (!entry.coverUrl) return `<div class="cal-cover-wrap">${fallback(true)}</div>`;
  return `<div class="cal-cover-wrap"><img class="cal-cover" src="${escapeHtml(entry.coverUrl)}" alt="" loading="lazy">${fallback(false)}</div>`;
}

export function calendarRowHtml(entry) {
  const forecast = entry.isForecast ? ' · <span class="cal-forecast">subject to change</span>' : '';
  return (
    '<div class="cal-row">' +
    coverHtml(entry) +
    '<div class="cal-info">' +
    `<div class="cal-title">${escapeHtml(shownTitle(entry.title))}</div>` +
    `<div class="cal-sub">v${escapeHtml(entry.version)} · <span class="cal-tier">$${escapeHtml(entry.tier)}</span>${forecast}</div>` +
    '</div>' +
    `<div class="${calendarWhenClass(entry.secondsUntil)}">${calendarWhenLabel(entry.secondsUntil)}</div>` +
    '</div>'
  );
}

export function calendarBodyHtml(entries) {
  if (entries.length === 0) {
    return (
      `<div class="empty-state"><div class="empty-state-icon">${icons.calendar}</div>` +
      '<h3>Nothing scheduled yet</h3>' +
      '<p>No upcoming releases right now — check back soon, or hit Refresh in the sidebar.</p>' +
      '</div>'
    );
  }
  const days = groupByUtcDay(entries)
    .map(
      (day) =>
        `<div class="cal-day"><div class="cal-day-head">${escapeHtml(day.label)}</div>${day.entries.map(calendarRowHtml).join('')}</div>`,
    )
    .join('');
  return (
    '<p class="cal-legend muted">Tiers are early-access price gates — higher tiers get each\n' +
    'release first. Forecast dates are subject to change.</p>' +
    `<div class="cal-list">${days}</div>`
  );
}

// A cover that cannot be loaded gives way to the title on the slug's colour.
function bindCoverFallbacks(container) {
  for (const image of container.querySelectorAll('img.cal-cover')) {
    image.addEventListener('error', () => {
      image.hidden = true;
      image.nextElementSibling.hidden = false;
    });
  }
}

export function renderCalendar(container) {
  const taken = viewGeneration();
  container.scrollTop = 0;
  container.innerHTML = calendarPageHtml(message('Loading calendar…'));

  const request = getCalendar();
  // The home view and the game page read the cache, so a reply refreshes it even
  // after the user has left the calendar.
  request.then(setCalendarCache, ignore);
  withTimeLimit(request).then(
    (entries) => {
      if (!isCurrentView(taken)) return;
      container.innerHTML = calendarPageHtml(calendarBodyHtml(entries));
      bindCoverFallbacks(container);
    },
    () => {
      if (!isCurrentView(taken)) return;
      container.innerHTML = calendarPageHtml(message("Couldn't load the calendar. Try Refresh."));
    },
  );
}
