import { describe, expect, it } from 'vitest';
import {
  formatDate,
  formatSize,
  ntrMeterHtml,
  pendingVersionText,
  priceLabel,
  releasedRecently,
  unlockCountdown,
} from '../src/format.js';

const NOW = Date.UTC(2025, 5, 1, 12, 0, 0);
const MIN = 60;
const HOUR = 3600;
const DAY = 86400;
const at = (secondsFromNow) => NOW / 1000 + secondsFromNow;

describe('priceLabel', () => {
  it.each([
    [0, 'Free'],
    [-1, 'Free'],
    [3, '$3'],
    [4, '$5'],
    [5, '$5'],
    [9, '$10'],
    [14, '$15'],
    [24, '$25'],
    [25, '$25'],
    [50, '$50'],
  ])('%d reads %s', (amount, expected) => {
    expect(priceLabel(amount)).toBe(expected);
  });
});

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1 MB'],
    [1_572_864, '2 MB'],
    [1_073_741_823, '1024 MB'],
    [1_073_741_824, '1.0 GB'],
    [1_610_612_736, '1.5 GB'],
    [1_342_177_280, '1.3 GB'],
    [1_127_428_915, '1.0 GB'],
  ])('%d bytes read %s', (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });
});

describe('unlockCountdown', () => {
  it.each([
    [null, 'soon'],
    [0, 'soon'],
    [at(-10), 'soon'],
    [at(0), 'soon'],
    [at(30), 'in 1m'],
    [at(59 * MIN + 59), 'in 59m'],
    [at(90 * MIN), 'in 1h'],
    [at(23 * HOUR + 59 * MIN), 'in 23h'],
    [at(24 * HOUR), 'in 1d 0h'],
    [at(25 * HOUR), 'in 1d 1h'],
    [at(48 * HOUR), 'in 2d 0h'],
  ])('%s', (seconds, expected) => {
    expect(unlockCountdown(seconds, NOW)).toBe(expected);
  });
});

describe('releasedRecently', () => {
  it.each([
    ['not set', null, false],
    ['in the future', at(1), false],
    ['just now', at(0), true],
    ['exactly 14 days ago', at(-14 * DAY), true],
    ['14 days and a second ago', at(-14 * DAY - 1), false],
  ])('%s', (_, releaseDate, expected) => {
    expect(releasedRecently(releaseDate, NOW)).toBe(expected);
  });
});

describe('pendingVersionText', () => {
  it.each([
    ['countdown while the unlock lies ahead', { version: '2.0', unlockTier: 9, unlocksAt: at(3 * HOUR) }, 'Latest v2.0 unlocks in 3h'],
    ['tier once the unlock has passed', { version: '2.0', unlockTier: 9, unlocksAt: at(-HOUR) }, 'Latest v2.0 · $10 tier'],
    ['tier without an unlock time', { version: '2.0', unlockTier: 4, unlocksAt: null }, 'Latest v2.0 · $5 tier'],
    ['the version as the site wrote it', { version: '"><b>1', unlockTier: 0, unlocksAt: null }, 'Latest v"><b>1 · Free tier'],
  ])('%s', (_, pending, expected) => {
    expect(pendingVersionText(pending, NOW)).toBe(expected);
  });
});

describe('ntrMeterHtml', () => {
  const lit = (html) => (html.match(/ntr-flame active/g) ?? []).length;
  it.each([
    [false, 2, 0],
    [true, 0, 0],
    [true, 1, 1],
    [true, 3, 3],
    [true, 5, 3],
  ])('isNtr %s, level %d lights %d', (isNtr, level, flames) => {
    const html = String(ntrMeterHtml(isNtr, level));
    if (!isNtr || level <= 0) {
      expect(html).toBe('');
      return;
    }
    expect(lit(html)).toBe(flames);
    expect(html.match(/class="ntr-flame/g)).toHaveLength(3);
    expect(html).toContain(`title="NTR level ${level} of 3"`);
    expect(html).not.toContain('ntr-meter-label');
  });

  it('puts the label first when asked', () => {
    expect(String(ntrMeterHtml(true, 2, { label: true }))).toMatch(/^<span class="ntr-meter"[^>]*><span class="ntr-meter-label">NTR<\/span>/);
  });
});

describe('formatDate', () => {
  it('gives the empty text for 0 or nothing and a dated text otherwise', () => {
    expect(formatDate(0)).toBe('');
    expect(formatDate(undefined)).toBe('');
    const text = formatDate(at(0));
    expect(text).toContain('2025');
    expect(text).toBe(new Date(NOW).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' }));
  });
});
