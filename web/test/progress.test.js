import { describe, expect, it } from 'vitest';
import { phaseLabel, progressLabel, progressPercent, transferFigure, transferRate } from '../src/progress.js';

// One sample per [ms, bytes], in one attempt and phase unless a row says otherwise.
const run = (points, extra = {}) =>
  points.map(([sampledAt, transferred, more]) => ({
    attemptId: '7',
    phase: 'downloading',
    slug: 'eve',
    platform: 'pc',
    transferTotal: null,
    transferred,
    sampledAt,
    ...extra,
    ...more,
  }));

describe('progressPercent', () => {
  it.each([
    [undefined, 0],
    [{ done: 0, total: 0 }, 0],
    [{ done: 5, total: 0 }, 0],
    [{ done: 1, total: 200 }, 1],
    [{ done: 1, total: 201 }, 0],
    [{ done: 199, total: 200 }, 100],
    [{ done: 50, total: 200 }, 25],
    [{ done: 3, total: 7 }, 43],
  ])('%j gives %d %', (progress, expected) => {
    expect(progressPercent(progress)).toBe(expected);
  });
});

describe('transferFigure', () => {
  // Finished files of 1000 bytes; the newest transfer sample as [transferred, transferTotal, phase].
  it.each([
    ['no sample: the finished files', null, 200],
    ['a download without a known total: the finished files', [300, null, 'downloading'], 200],
    ['the bytes in flight count', [500, 900, 'downloading'], 600],
    ['never below the finished files', [10, 900, 'downloading'], 200],
    ['more moved than announced reads as the total', [950, 900, 'downloading'], 1000],
    ['another phase: the finished files', [500, 900, 'verifying'], 200],
  ])('%s', (_, sample, done) => {
    const samples = sample ? run([[0, sample[0], { transferTotal: sample[1], phase: sample[2] }]]) : [];
    expect(transferFigure({ done: 200, total: 1000 }, samples)).toEqual({ done, total: 1000 });
  });
});

describe('transferRate', () => {
  it.each([
    ['no samples', [], {}],
    ['the newest sample is not downloading', run([[0, 0], [1000, 1000, { phase: 'verifying' }]]), {}],
    ['less than 500 ms of span', run([[0, 0], [499, 1000]]), {}],
    ['exactly 500 ms of span', run([[0, 0], [500, 1000]]), { bytesPerSecond: 2000 }],
    ['nothing moved', run([[0, 500], [1000, 500]]), {}],
    ['a sample of another attempt ends the window', run([[0, 0, { attemptId: '6' }], [1000, 100], [2000, 1100]]), { bytesPerSecond: 1000 }],
    ['a sample of another phase ends the window', run([[0, 0, { phase: 'preparing' }], [1000, 0], [2000, 1000]]), { bytesPerSecond: 1000 }],
    ['samples older than 5 s are left out', run([[0, 0], [1000, 9000], [6000, 14000]]), { bytesPerSecond: 1000 }],
    ['a sample exactly 5 s back is kept', run([[1000, 0], [6000, 5000]]), { bytesPerSecond: 1000 }],
    ['a drop of the count cuts the window there', run([[0, 8000], [1000, 1000], [2000, 3000]]), { bytesPerSecond: 2000 }],
    ['a known total gives the time', run([[0, 0], [1000, 1000]], { transferTotal: 11000 }), { bytesPerSecond: 1000, secondsRemaining: 10 }],
    ['a total below the count gives no time', run([[0, 0], [1000, 1000]], { transferTotal: 999 }), { bytesPerSecond: 1000 }],
    ['a null total gives no time', run([[0, 0], [1000, 1000]]), { bytesPerSecond: 1000 }],
  ])('%s', (_, samples, expected) => {
    expect(transferRate(samples)).toEqual(expected);
  });
});

describe('progressLabel', () => {
  const mb = 1_048_576;
  it.each([
    ['no samples', [], 'Preparing'],
    ['verifying gives no rate', run([[0, 0], [1000, mb, { phase: 'verifying' }]]), 'Verifying'],
    ['too short a span gives the label alone', run([[0, 0], [300, mb]]), 'Downloading'],
    ['applying', run([[0, 0, { phase: 'applying' }]]), 'Applying update'],
    ['backing up', run([[0, 0, { phase: 'backing-up' }]]), 'Backing up saves'],
    ['an unknown phase shows as its own text', run([[0, 0, { phase: 'warming-up' }]]), 'warming-up'],
    ['a rate without a total', run([[0, 0], [1000, 2 * mb]]), 'Downloading · 2 MB/s'],
    ['59.2 s left', run([[0, 0], [1000, 1000]], { transferTotal: 1000 + 59200 }), 'Downloading · 1000 B/s · 60s download remaining'],
    ['exactly 60 s left', run([[0, 0], [1000, 1000]], { transferTotal: 61000 }), 'Downloading · 1000 B/s · 1m download remaining'],
    ['61 s left', run([[0, 0], [1000, 1000]], { transferTotal: 62000 }), 'Downloading · 1000 B/s · 2m download remaining'],
    ['nothing left', run([[0, 0], [1000, 1000]], { transferTotal: 1000 }), 'Downloading · 1000 B/s · 0s download remaining'],
    ['a fractional rate below 1 KB/s reads in whole bytes', run([[0, 0], [3000, 1000]]), 'Downloading · 333 B/s'],
  ])('%s', (_, samples, expected) => {
    expect(progressLabel(samples)).toBe(expected);
  });

  it('labels every phase', () => {
    expect(['preparing', 'downloading', 'extracting', 'finalizing'].map(phaseLabel)).toEqual([
      'Preparing',
      'Downloading',
      'Extracting',
      'Finalizing',
    ]);
  });
});
