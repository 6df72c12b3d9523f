import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig, transformWithEsbuild } from 'vite';
import { emoteSettings } from './scripts/emote-settings.mjs';

// Builds of the pages: the release pages (embedded in the launcher), with the
// self-check page in test builds of the launcher; and, in mode "harness", the pages
// over the stand-in back end for the browser tests, which are never embedded.

const selfCheck = process.env.VMQ_SELF_CHECK === '1';
// The maker's site, whose download hub is the upgrade page of members from elsewhere.
const siteOrigin = process.env.VMQ_SITE_ORIGIN || 'https://velmora.quenwick.com';
const pagesDir = resolve(__dirname, 'src') + '/';
const selfCheckModule = resolve(__dirname, 'src/self-check.js');
// The modules loaded on demand, and the Live2D framework only the loader uses.
const onDemand = ['manifest.js', 'available.js', 'model-catalog.js', 'live2d-loader.js'].map((f) => pagesDir + f);
const live2dDir = pagesDir + 'live2d/';
// The page scripts that make up the main module.
const inMain = (id) =>
  id.startsWith(pagesDir) &&
  id.endsWith('.js') &&
  id !== selfCheckModule &&
  !onDemand.includes(id) &&
  !id.startsWith(live2dDir);

// Our Live2D core is a classic script that the start page loads before the main
// module, under the fixed name it asks for.
function live2dCore() {
  const source = resolve(__dirname, 'src/live2d/core.js');
  return {
    name: 'vmq-live2d-core',
    async generateBundle() {
      this.addWatchFile(source);
      const { code } = await transformWithEsbuild(readFileSync(source, 'utf8'), source, { minify: true });
      this.emitFile({ type: 'asset', fileName: 'live2dcubismcore.min.js', source: code });
    },
  };
}

// The harness build answers the shell interface from the stand-in instead.
function standInShell() {
  const real = resolve(__dirname, 'src/shell-interface.js');
  const standIn = resolve(__dirname, 'test/support/stand-in-bridge.js');
  return {
    name: 'vmq-stand-in-shell',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved?.id === real ? standIn : null;
    },
  };
}

export default defineConfig(({ mode }) => {
  const harness = mode === 'harness';
  const emotes = emoteSettings(mode, process.env, siteOrigin);
  return {
    base: '/',
    define: {
      __VMQ_SITE_ORIGIN__: JSON.stringify(siteOrigin),
      __VMQ_EMOTE_BASE__: JSON.stringify(emotes.base),
      __VMQ_EMOTES__: JSON.stringify(emotes.names),
    },
    plugins: harness ? [standInShell(), live2dCore()] : [live2dCore()],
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
          ...(harness ? { harness: resolve(__dirname, 'test/browser/harness.html') } : {}),
        },
        // Later modules import names from the main module, so its exports must survive.
        preserveEntrySignatures: 'allow-extension',
        output: {
          // The main module holds every page script, also when the self-check page shares
          // them (the harness build is laid out as it comes).
          manualChunks: harness ? undefined : (id) => (inMain(id) ? 'main' : undefined),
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
  };
});
