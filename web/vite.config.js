import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The self-check page exists only in test builds of the launcher.
const selfCheck = process.env.VMQ_SELF_CHECK === '1';

export default defineConfig({
  base: '/',
  build: {
    outDir: process.env.VMQ_WEB_OUT_DIR || resolve(__dirname, '../dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        // An entry of its own, so that its exports survive until views use them.
        main: resolve(__dirname, 'src/main.js'),
        ...(selfCheck ? { 'self-check': resolve(__dirname, 'self-check.html') } : {}),
      },
      // Later modules import names from the main module, so its exports must survive.
      preserveEntrySignatures: 'exports-only',
      output: {
        // The main module keeps the start page's name.
        entryFileNames: (chunk) => `assets/${chunk.name === 'main' ? 'index' : chunk.name}-[hash].js`,
      },
    },
  },
  test: {
    environment: 'happy-dom',
    // The browser tests have a configuration of their own (vitest.browser.config.js).
    include: ['test/*.test.js'],
  },
});
