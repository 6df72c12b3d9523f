// The import graph of the page scripts: which module imports which (static and
// on-demand imports of relative paths), the cycles in it, and the views that talk to
// the back end. A view is a module that builds markup, which it does through the
// escaping template of html.js: every module importing html.js is a view, and a
// view draws what its controller hands it and imports no bridge.js (a page's markup
// lives in `<page>-markup.js` beside its controller). Run by hand it prints every
// cycle and every view importing the bridge and exits non-zero when there is one;
// the module tests assert none.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const IMPORT = /(?:^|[;\s])(?:import|export)\s[^'"`;]*?from\s*['"](\.{1,2}\/[^'"]+)['"]|(?:^|[;\s])import\s*['"](\.{1,2}\/[^'"]+)['"]|\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;

function scriptsUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return scriptsUnder(path);
    return path.endsWith('.js') ? [path] : [];
  });
}

// Strips comments so that an example in one is not taken for an import.
const withoutComments = (source) => source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');

// Module (path relative to `dir`) -> the modules it imports, for every script under `dir`.
export function importGraph(dir) {
  const graph = new Map();
  for (const file of scriptsUnder(dir)) {
    const targets = new Set();
    for (const match of withoutComments(readFileSync(file, 'utf8')).matchAll(IMPORT)) {
      const specifier = match[1] ?? match[2] ?? match[3];
      if (specifier.endsWith('.js')) targets.add(relative(dir, resolve(dirname(file), specifier)));
    }
    graph.set(relative(dir, file), [...targets].sort());
  }
  return graph;
}

// The strongly connected parts of more than one module (or a module importing
// itself), each sorted; Tarjan's algorithm.
export function importCycles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (node) => {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const target of graph.get(node) ?? []) {
      if (!index.has(target)) {
        visit(target);
        low.set(node, Math.min(low.get(node), low.get(target)));
      } else if (onStack.has(target)) {
        low.set(node, Math.min(low.get(node), index.get(target)));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const part = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      part.push(member);
    } while (member !== node);
    if (part.length > 1 || (graph.get(node) ?? []).includes(node)) found.push(part.sort());
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) visit(node);
  return found;
}

const TEMPLATE = 'html.js';
const BRIDGE = 'bridge.js';

// The views (modules importing the template) that import the bridge, sorted.
export function viewsImportingBridge(graph) {
  return [...graph]
    .filter(([, targets]) => targets.includes(TEMPLATE) && targets.includes(BRIDGE))
    .map(([module]) => module)
    .sort();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const graph = importGraph(resolve(dirname(fileURLToPath(import.meta.url)), '../src'));
  const cycles = importCycles(graph);
  for (const part of cycles) console.log(`cycle: ${part.join(' ')}`);
  const views = viewsImportingBridge(graph);
  for (const view of views) console.log(`view importing ${BRIDGE}: ${view}`);
  console.log(`${cycles.length} cycle(s), ${views.length} view(s) importing ${BRIDGE}`);
  process.exitCode = cycles.length === 0 && views.length === 0 ? 0 : 1;
}
