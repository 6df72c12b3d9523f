import { defineConfig } from 'vitest/config';

// Browser tests: Debian's chromium, driven by playwright-core, against the harness
// build of the pages served on loopback (built and served once by the global setup).
export default defineConfig({
  test: {
    include: ['test/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['test/browser/global-setup.js'],
    // One browser at a time keeps the run light on a shared machine.
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
