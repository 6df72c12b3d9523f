// The calendar view: the site's release calendar, asked for each time the view
// opens, listed by UTC day with a countdown per release.

import { getCalendar } from './bridge.js';
import { calendarWhenLabel, groupByUtcDay, setCalendarCache } from './calendar-labels.js';
import { slugHue } from './cards.js';
import { shownTitle } from './format.js';
import { html, raw } from './html.js';
import { icons } from './icons.js';
import { withTimeLimit } from './time-limit.js';
import { isCurrentView, viewGeneration } from './view-life.js';

const ignore = () => {};

const message = (text) => html`<p class="muted empty-msg">${text}</p>`;

export function calendarPageHtml(content) {
  return html`<div class="tab-view view-enter"><div class="tab-header"><h2>Calendar</h2><p class="tab-sub">Upcoming releases and when each tier unlocks them.</p></div>${content}</div>`;
}

export function calendarWhenClass(secondsUntil) {
  if (secondsUntil <= 0) return 'cal-when cal-when-past';
  return calendarWhenLabel(secondsUntil) === 'Today' ? 'cal-when cal-when-today' : 'cal-when';
}

function coverHtml(entry) {
  const hue = slugHue(entry.gameSlug);
  const fallback = (visible) =>
    html`<div class="cal-cover cal-cover-fallback"${visible ? '' : raw(' hidden')} style="background:linear-gradient(160deg,hsl(${hue},40%,20%),hsl(${hue},55%,9%))">${shownTitle(entry.title)}</div>`;
  if (!entry.coverUrl) return html`<div class="cal-cover-wrap">${fallback(true)}</div>`;
  return html`<div class="cal-cover-wrap"><img class="cal-cover" src="${entry.coverUrl}" alt="" loading="lazy">${fallback(false)}</div>`;
}

export function calendarRowHtml(entry) {
  const forecast = entry.isForecast ? html` · <span class="cal-forecast">subject to change</span>` : '';
  return html`<div class="cal-row">${coverHtml(entry)}<div class="cal-info"><div class="cal-title">${shownTitle(entry.title)}</div><div class="cal-sub">v${entry.version} · <span class="cal-tier">$${entry.tier}</span>${forecast}</div></div><div class="${calendarWhenClass(entry.secondsUntil)}">${calendarWhenLabel(entry.secondsUntil)}</div></div>`;
}

export function calendarBodyHtml(entries) {
  if (entries.length === 0) {
    return html`<div class="empty-state"><div class="empty-state-icon">${raw(icons.calendar)}</div><h3>Nothing scheduled yet</h3><p>No upcoming releases right now — check back soon, or hit Refresh in the sidebar.</p></div>`;
  }
  const days = groupByUtcDay(entries).map(
    (day) => html`<div class="cal-day"><div class="cal-day-head">${day.label}</div>${day.entries.map(calendarRowHtml)}</div>`,
  );
  return html`<p class="cal-legend muted">Tiers are early-access price gates — higher tiers get each
release first. Forecast dates are subject to change.</p><div class="cal-list">${days}</div>`;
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
