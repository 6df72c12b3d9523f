// What the views show of a running install: one figure of how far it is, and the
// phase, rate and time remaining from the "install-transfer" samples.

import { formatSize } from './format.js';

const PHASE_LABELS = new Map([
  ['preparing', 'Preparing'],
  ['backing-up', 'Backing up saves'],
  ['downloading', 'Downloading'],
  ['verifying', 'Verifying'],
  ['applying', 'Applying update'],
  ['extracting', 'Extracting'],
  ['finalizing', 'Finalizing'],
]);

// The rate looks back at most this far and needs at least this much span.
const RATE_WINDOW_MS = 5000;
const RATE_MIN_SPAN_MS = 500;

// How far an install is, in bytes: the finished files that "install-progress" counts
// plus the bytes of files still in flight. While a download tells what it has yet to
// move, that is what is missing from the total, so the percentage, the sizes, the
// rate and the time left all come from the same transferred bytes; otherwise the
// finished files alone. Never below the finished files nor above the total.
export function transferFigure(progress, samples) {
  const figure = { done: progress.done, total: progress.total };
  const newest = samples.at(-1);
  const left = newest?.transferTotal;
  if (newest?.phase === 'downloading' && left !== null && left !== undefined && progress.total > 0) {
    const remaining = Math.max(0, left - newest.transferred);
    figure.done = Math.min(progress.total, Math.max(progress.done, progress.total - remaining));
  }
  return figure;
}

export function progressPercent(progress) {
  return progress && progress.total > 0 ? Math.round((progress.done * 100) / progress.total) : 0;
}

export function phaseLabel(phase) {
  return PHASE_LABELS.get(phase) ?? phase;
}

// {bytesPerSecond, secondsRemaining?} over the newest unbroken run of download
// samples of one attempt, or {} when no rate can be given.
export function transferRate(samples) {
  const newest = samples.at(-1);
  if (!newest || newest.phase !== 'downloading') return {};
  let oldest = newest;
  for (let i = samples.length - 2; i >= 0; i--) {
    const sample = samples[i];
    if (
      sample.attemptId !== newest.attemptId ||
      sample.phase !== newest.phase ||
      newest.sampledAt - sample.sampledAt > RATE_WINDOW_MS ||
      sample.transferred > oldest.transferred
    ) {
      break;
    }
    oldest = sample;
  }
  const span = newest.sampledAt - oldest.sampledAt;
  if (span < RATE_MIN_SPAN_MS) return {};
  const rate = ((newest.transferred - oldest.transferred) * 1000) / span;
  if (!(rate > 0) || !Number.isFinite(rate)) return {};
  const result = { bytesPerSecond: rate };
  const total = newest.transferTotal;
  if (total !== null && total !== undefined && total >= newest.transferred) {
    result.secondsRemaining = (total - newest.transferred) / rate;
  }
  return result;
}

export function progressLabel(samples) {
  const parts = [phaseLabel(samples.at(-1)?.phase ?? 'preparing')];
  const rate = transferRate(samples);
  // Whole bytes: a rate below 1 KB/s reads as a plain byte count.
  if (rate.bytesPerSecond !== undefined) parts.push(`${formatSize(Math.round(rate.bytesPerSecond))}/s`);
  const seconds = rate.secondsRemaining;
  if (seconds !== undefined) {
    parts.push(seconds < 60 ? `${Math.ceil(seconds)}s download remaining` : `${Math.ceil(seconds / 60)}m download remaining`);
  }
  return parts.filter((part) => part !== '').join(' · ');
}

// "{done} / {total}": sizes during an install, a count of files while a locate hashes them.
export function amountText(progress) {
  if (progress.unit === 'files') return `${progress.done} / ${progress.total} files`;
  return `${formatSize(progress.done)} / ${formatSize(progress.total)}`;
}

// The fullest text of a running install: phase, rate and time left, then the
// percentage and the amounts once the total is known. The Downloads view and the
// game page's hero show it.
export function installProgressText(state) {
  const total = state.progress?.total ?? 0;
  if (!(total > 0)) return state.progressLabel;
  return `${state.progressLabel} · ${progressPercent(state.progress)}% · ${amountText(state.progress)}`;
}
