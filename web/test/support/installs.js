// Installs the stand-in back end runs as the test says: each "install_game" waits
// until the test finishes or fails it, and progress arrives as scripted events.

import { vi } from 'vitest';
import { settle } from './fresh-pages.js';

export function scriptedInstalls(standIn) {
  const running = new Map();
  standIn.answer('install_game', ({ slug }) => new Promise((resolve, reject) => running.set(slug, { resolve, reject })));
  standIn.answer('cancel_install', null).answer('discard_partial', null).answer('retag_version', null);
  let now = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  let attempt = 0;
  return {
    // Ends the running install of `slug` with its version, or fails it with a text.
    async finish(slug, version = '2.0') {
      await settle();
      running.get(slug).resolve(version);
      await settle();
    },
    async fail(slug, text) {
      await settle();
      running.get(slug).reject(text);
      await settle();
    },
    // One "install-transfer" event of `transferred` bytes at `ms` of the page's clock.
    transfer(slug, ms, transferred, fields = {}) {
      now = ms;
      standIn.emit('install-transfer', {
        attemptId: String(attempt),
        phase: 'downloading',
        platform: 'pc',
        slug,
        transferTotal: null,
        transferred,
        ...fields,
      });
    },
    progress(slug, done, total, platform = 'pc') {
      standIn.emit('install-progress', { slug, platform, done, total, label: 'Downloading…' });
    },
    newAttempt() {
      attempt += 1;
    },
  };
}
