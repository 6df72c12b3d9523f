// The release calendar as the library session or the calendar view last delivered
// it, and the texts the home view, the calendar and the game page print from it.

const DAY_SECONDS = 86400;
const HOUR_SECONDS = 3600;

let cached = [];

export function setCalendarCache(entries) {
  cached = entries;
}

export function cachedCalendar() {
  return cached;
}

// The soonest release of one game that still lies ahead, or null.
export function nextUpcoming(entries, slug) {
  let best = null;
  for (const entry of entries) {
    if (entry.gameSlug !== slug || !(entry.secondsUntil > 0)) continue;
    if (best === null || entry.secondsUntil < best.secondsUntil) best = entry;
  }
  return best;
}

function daysAndHours(seconds) {
  return {
    d: Math.floor(seconds / DAY_SECONDS),
    h: Math.floor((seconds % DAY_SECONDS) / HOUR_SECONDS),
  };
}

export function calendarWhenLabel(secondsUntil) {
  if (secondsUntil <= 0) return 'Released';
  const { d, h } = daysAndHours(secondsUntil);
  return d >= 1 ? `in ${d}d ${h}h` : 'Today';
}

export function countdownLabel(secondsUntil) {
  if (secondsUntil <= 0) return 'now';
  const { d, h } = daysAndHours(secondsUntil);
  if (d >= 1) return `in ${d}d`;
  if (h >= 1) return `in ${h}h`;
  return 'soon';
}

// Adjacent entries of one UTC day form a group; the same day further on starts another.
export function groupByUtcDay(entries) {
  const groups = [];
  let current = null;
  for (const entry of entries) {
    const dayIso = entry.date.slice(0, 10);
    if (!current || current.dayIso !== dayIso) {
      current = { dayIso, label: utcDayLabel(dayIso), entries: [] };
      groups.push(current);
    }
    current.entries.push(entry);
  }
  return groups;
}

export function utcDayLabel(dayIso) {
  const [year, month, day] = dayIso.split('-').map(Number);
  return new Date(Date.UTC(year, month - 1, day)).toLocaleDateString(undefined, {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    timeZone: 'UTC',
  });
}
