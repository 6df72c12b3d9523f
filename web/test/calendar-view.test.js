import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { calendarBodyHtml, calendarRowHtml } from '../src/calendar-markup.js';
import { freshPages, settle } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;
let cal;
let ma;
beforeEach(async () => {
  p = await freshPages();
  cal = await import('../src/calendar-view.js');
  ma = document.createElement('main');
  document.body.appendChild(ma);
});
afterEach(() => vi.useRealTimers());

const entry = (fields = {}) => ({
  date: '2025-06-03T18:00:00Z',
  gameSlug: 'ab',
  title: 'Ab',
  version: '0.9',
  coverUrl: '',
  tier: 4,
  isForecast: false,
  secondsUntil: 90_000,
  ...fields,
});

function row(e) {
  const host = document.createElement('div');
  host.innerHTML = calendarRowHtml(e);
  return host.firstElementChild;
}

describe('a calendar row', () => {
  it.each([
    // secondsUntil, label, class of the time pill
    [90_000, 'in 1d 1h', 'cal-when'],
    [86_400, 'in 1d 0h', 'cal-when'],
    [86_399, 'Today', 'cal-when cal-when-today'],
    [3_600, 'Today', 'cal-when cal-when-today'],
    [1, 'Today', 'cal-when cal-when-today'],
    [0, 'Released', 'cal-when cal-when-past'],
    [-500, 'Released', 'cal-when cal-when-past'],
  ])('%i seconds ahead: "%s" with %s', (secondsUntil, label, className) => {
    const when = row(entry({ secondsUntil })).querySelector('.cal-when');
    expect([when.textContent, when.className]).toEqual([label, className]);
  });

  it('prints the raw tier, the version and the forecast note', () => {
    expect(row(entry({ tier: 4 })).querySelector('.cal-sub').textContent).toBe('v0.9 · $4');
    expect(row(entry({ isForecast: true })).querySelector('.cal-sub').textContent).toBe('v0.9 · $4 · subject to change');
    expect(row(entry({ isForecast: true })).querySelector('.cal-forecast')).not.toBeNull();
  });

  it('without a cover shows the title on the slug colour; with one, a lazy image and a hidden fallback', () => {
    const plain = row(entry());
    const fallback = plain.querySelector('.cal-cover-fallback');
    expect(plain.querySelector('img')).toBeNull();
    expect([fallback.hidden, fallback.textContent]).toEqual([false, 'Ab']);
    expect(fallback.getAttribute('style')).toBe('background:linear-gradient(160deg,hsl(195,40%,20%),hsl(195,55%,9%))');
    const covered = row(entry({ coverUrl: 'http://127.0.0.1:9/a.png' }));
    const image = covered.querySelector('img.cal-cover');
    expect([image.getAttribute('src'), image.getAttribute('alt'), image.getAttribute('loading')]).toEqual(['http://127.0.0.1:9/a.png', '', 'lazy']);
    expect(covered.querySelector('.cal-cover-fallback').hidden).toBe(true);
  });

  it('escapes every text of the site', () => {
    const hostile = row(entry({ title: '<img src=x onerror=alert(1)>', version: '"><b>', tier: '<i>', coverUrl: '"><script>' }));
    expect(hostile.querySelectorAll('script, b, i, img:not(.cal-cover)')).toHaveLength(0);
    expect(hostile.querySelector('.cal-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(hostile.querySelector('img.cal-cover').getAttribute('src')).toBe('"><script>');
  });
});

describe('the calendar body', () => {
  it('groups runs of one UTC day in the order sent: a day that comes back forms a group of its own', () => {
    const host = document.createElement('div');
    host.innerHTML = calendarBodyHtml([
      entry({ date: '2025-06-03T23:30:00Z', title: 'A' }),
      entry({ date: '2025-06-03T01:00:00Z', title: 'B' }),
      entry({ date: '2025-06-04T00:10:00Z', title: 'C' }),
      entry({ date: '2025-06-03T12:00:00Z', title: 'D', secondsUntil: -5 }),
    ]);
    const days = [...host.querySelectorAll('.cal-day')].map(
      (day) => `${day.querySelector('.cal-day-head').textContent}: ${[...day.querySelectorAll('.cal-title')].map((t) => t.textContent).join(' ')}`,
    );
    const june3 = new Date(Date.UTC(2025, 5, 3)).toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric', timeZone: 'UTC' });
    const june4 = new Date(Date.UTC(2025, 5, 4)).toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric', timeZone: 'UTC' });
    expect(days).toEqual([`${june3}: A B`, `${june4}: C`, `${june3}: D`]);
    expect(host.querySelector('.cal-legend').textContent).toBe(
      'Tiers are early-access price gates — higher tiers get each\nrelease first. Forecast dates are subject to change.',
    );
  });

  it('with no entries: the empty state', () => {
    const host = document.createElement('div');
    host.innerHTML = calendarBodyHtml([]);
    expect(host.querySelector('.empty-state h3').textContent).toBe('Nothing scheduled yet');
    expect(host.querySelector('.empty-state p').textContent).toBe(
      'No upcoming releases right now — check back soon, or hit Refresh in the sidebar.',
    );
  });
});

describe('the calendar view', () => {
  const content = () => ma.querySelector('.tab-view > :last-child').textContent;

  it('loads on opening, lists the answer and refreshes the cache', async () => {
    p.standIn.answer('get_calendar', [entry()]);
    cal.renderCalendar(ma);
    expect(ma.querySelector('.tab-header h2').textContent).toBe('Calendar');
    expect(ma.querySelector('.tab-sub').textContent).toBe('Upcoming releases and when each tier unlocks them.');
    expect(content()).toBe('Loading calendar…');
    await settle();
    expect(ma.querySelectorAll('.cal-row')).toHaveLength(1);
    expect(p.calendar.cachedCalendar()).toEqual([entry()]);
    expect(p.standIn.argsOf('get_calendar')).toEqual([{}]);
  });

  it('a reply after the view was left is not drawn, but refreshes the cache', async () => {
    const held = p.standIn.hold('get_calendar');
    cal.renderCalendar(ma);
    p.viewLife.leaveView();
    ma.innerHTML = 'home';
    held.resolve([entry({ title: 'Late' })]);
    await settle();
    expect(ma.innerHTML).toBe('home');
    expect(p.calendar.cachedCalendar().map((e) => e.title)).toEqual(['Late']);
  });

  it('a failure says so and keeps the cache; a failure after leaving draws nothing', async () => {
    p.calendar.setCalendarCache([entry({ title: 'Kept' })]);
    p.standIn.fail('get_calendar', 'HTTP 503 Service Unavailable');
    cal.renderCalendar(ma);
    await settle();
    expect(content()).toBe("Couldn't load the calendar. Try Refresh.");
    expect(p.calendar.cachedCalendar().map((e) => e.title)).toEqual(['Kept']);

    cal.renderCalendar(ma);
    p.viewLife.leaveView();
    ma.innerHTML = 'home';
    await settle();
    expect(ma.innerHTML).toBe('home');
  });

  it('does not wait for ever: a site that never answers ends as a failure', async () => {
    vi.useFakeTimers();
    p.standIn.hold('get_calendar');
    cal.renderCalendar(ma);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(content()).toBe('Loading calendar…');
    await vi.advanceTimersByTimeAsync(1);
    expect(content()).toBe("Couldn't load the calendar. Try Refresh.");
  });

  it('a cover that fails to load gives way to the title', async () => {
    p.standIn.answer('get_calendar', [entry({ coverUrl: 'http://127.0.0.1:9/missing.png' })]);
    cal.renderCalendar(ma);
    await settle();
    const image = ma.querySelector('img.cal-cover');
    image.dispatchEvent(new Event('error'));
    expect(image.hidden).toBe(true);
    expect(ma.querySelector('.cal-cover-fallback').hidden).toBe(false);
  });
});
