// Builds the harness pages into the build folder and serves them on loopback for
// every browser test of the run, under the launcher's content-security policy (the
// tests' sprite servers on loopback stand in for the "sprite" scheme).
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { pagePolicy } from '../../scripts/page-policy.mjs';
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
  const pages = readdirSync(harnessDir, { recursive: true })
    .filter((name) => name.endsWith('.html'))
    .map((name) => readFileSync(join(harnessDir, name), 'utf8'));
  const policy = pagePolicy({ pages, spriteSource: 'http://127.0.0.1:*' });
  const server = await serveFolder(harnessDir, { 'content-security-policy': policy });
  provide('pagePolicy', policy);
  provide('pagesUrl', server.url);
  provide('harnessDir', harnessDir);
  return () => server.close();
}
