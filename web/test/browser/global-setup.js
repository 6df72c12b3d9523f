// Builds the harness pages into the build folder and serves them on loopback for
// every browser test of the run.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serveFolder } from './serve.js';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const harnessDir = resolve(web, '../build/web-harness');

export default async function setup({ provide }) {
  await build({
    root: web,
    configFile: resolve(web, 'vite.config.js'),
    mode: 'harness',
    logLevel: 'warn',
    build: { outDir: harnessDir },
  });
  const server = await serveFolder(harnessDir);
  provide('pagesUrl', server.url);
  provide('harnessDir', harnessDir);
  return () => server.close();
}
