import { describe, expect, it } from 'vitest';
import {
  calendarWhenLabel,
  countdownLabel,
  groupByUtcDay,
  nextUpcoming,
  utcDayLabel,
} from '../src/calendar-labels.js';

const D = 86400;
const H = 3600;

describe('release labels', () => {
  it.each([
    [-5, 'Released', 'now'],
    [0, 'Released', 'now'],
    [59, 'Today', 'soon'],
    [H, 'Today', 'in 1h'],
    [D - 1, 'Today', 'in 23h'],
    [D, 'in 1d 0h', 'in 1d'],
    [2 * D + 5 * H + 59, 'in 2d 5h', 'in 2d'],
  ])('%i seconds ahead: %s / %s', (seconds, when, countdown) => {
    expect(calendarWhenLabel(seconds)).toBe(when);
    expect(countdownLabel(seconds)).toBe(countdown);
  });
});

describe('calendar entries', () => {
  const entry = (gameSlug, secondsUntil, date = '2027-01-20T18:00:00Z') => ({ gameSlug, secondsUntil, date });

  it('finds the soonest release still ahead, the first of equals', () => {
    const soon = entry('a', 50);
    const entries = [entry('a', 0), entry('a', 900), soon, entry('a', 50), entry('b', 10)];
    expect(nextUpcoming(entries, 'a')).toBe(soon);
    expect(nextUpcoming([entry('a', -1)], 'a')).toBeNull();
  });

  it('groups adjacent entries of a UTC day; the same day further on is a new group', () => {
    const groups = groupByUtcDay([
      entry('a', 1, '2027-01-20T23:30:00Z'),
      entry('b', 1, '2027-01-20T01:00:00+05:00'),
      entry('c', 1, '2027-01-21T00:10:00Z'),
      entry('d', 1, '2027-01-20T10:00:00Z'),
    ]);
    expect(groups.map((g) => [g.dayIso, g.entries.map((e) => e.gameSlug)])).toEqual([
      ['2027-01-20', ['a', 'b']],
      ['2027-01-21', ['c']],
      ['2027-01-20', ['d']],
    ]);
    expect(groups[0].label).toBe(utcDayLabel('2027-01-20'));
  });

});
