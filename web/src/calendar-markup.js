// The calendar view's markup: the site's release calendar listed by UTC day with a
// countdown per release.

import { calendarWhenLabel, groupByUtcDay } from './calendar-labels.js';
import { shownTitle } from './format.js';
import { html } from './html.js';
import { icons } from './icons.js';
import { slugHue } from './slug-hue.js';

export const calendarMessageHtml = (text) => html`<p class="muted empty-msg">${text}</p>`;

export function calendarPageHtml(content) {
  return html`<div class="tab-view view-enter"><div class="tab-header"><h2>Calendar</h2><p class="tab-sub">Upcoming releases and when each tier unlocks them.</p></div>${content}</div>`;
}

function calendarWhenClass(secondsUntil) {
  if (secondsUntil <= 0) return 'cal-when cal-when-past';
  return calendarWhenLabel(secondsUntil) === 'Today' ? 'cal-when cal-when-today' : 'cal-when';
}

function coverHtml(entry) {
  const hue = slugHue(entry.gameSlug);
  const fallback = (visible) =>
    html`<div class="cal-cover cal-cover-fallback"${visible ? '' : ' hidden'} style="background:linear-gradient(160deg,hsl(${hue},40%,20%),hsl(${hue},55%,9%))">${shownTitle(entry.title)}</div>`;
  if (!entry.coverUrl) return html`<div class="cal-cover-wrap">${fallback(true)}</div>`;
  return html`<div class="cal-cover-wrap"><img class="cal-cover" src="${entry.coverUrl}" alt="" loading="lazy">${fallback(false)}</div>`;
}

export function calendarRowHtml(entry) {
  const forecast = entry.isForecast ? html` · <span class="cal-forecast">subject to change</span>` : '';
  return html`<div class="cal-row">${coverHtml(entry)}<div class="cal-info"><div class="cal-title">${shownTitle(entry.title)}</div><div class="cal-sub">v${entry.version} · <span class="cal-tier">$${entry.tier}</span>${forecast}</div></div><div class="${calendarWhenClass(entry.secondsUntil)}">${calendarWhenLabel(entry.secondsUntil)}</div></div>`;
}

export function calendarBodyHtml(entries) {
  if (entries.length === 0) {
    return html`<div class="empty-state"><div class="empty-state-icon">${icons.calendar}</div><h3>Nothing scheduled yet</h3><p>No upcoming releases right now — check back soon, or hit Refresh in the sidebar.</p></div>`;
  }
  const days = groupByUtcDay(entries).map(
    (day) => html`<div class="cal-day"><div class="cal-day-head">${day.label}</div>${day.entries.map(calendarRowHtml)}</div>`,
  );
  return html`<p class="cal-legend muted">Tiers are early-access price gates — higher tiers get each
release first. Forecast dates are subject to change.</p><div class="cal-list">${days}</div>`;
}
