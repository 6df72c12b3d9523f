// The import graph of the page scripts: which module imports which (static and
// on-demand imports of relative paths), the cycles in it, and the views that talk to
// the back end. A view is a module that builds markup: one importing the escaping
// template of html.js, or one whose own strings hold markup (a tag in a quoted or
// template string, as a module joining strings into markup has). A view draws what
// its controller hands it and imports no bridge.js (a page's markup lives in
// `<page>-markup.js` beside its controller, which only places it). Run by hand it
// prints every cycle and every view importing the bridge and exits non-zero when
// there is one; the module tests assert none.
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

// The text of every quoted and template string of `source` (a template's text
// parts, not its `${…}` code), with comments and regular expression literals passed
// over, so that neither a comparison like `a <b` nor a pattern counts as a string.
export function stringsOf(source) {
  const found = [];
  const templates = []; // brace depth of the code inside each open `${`
  let i = 0;
  let last = ''; // the last character of code that was not white space
  const readQuoted = (quote) => {
    let text = '';
    i += 1;
    while (i < source.length && source[i] !== quote && source[i] !== '\n') {
      if (source[i] === '\\') i += 1;
      text += source[i] ?? '';
      i += 1;
    }
    i += 1;
    found.push(text);
  };
  // From just after a backtick or a closing `}` of `${`, up to the next `${` or the end.
  const readTemplate = () => {
    let text = '';
    while (i < source.length) {
      const c = source[i];
      if (c === '\\') {
        text += source[i + 1] ?? '';
        i += 2;
      } else if (c === '`') {
        i += 1;
        found.push(text);
        return;
      } else if (c === '$' && source[i + 1] === '{') {
        i += 2;
        templates.push(0);
        found.push(text);
        return;
      } else {
        text += c;
        i += 1;
      }
    }
    found.push(text);
  };
  const readRegex = () => {
    let inClass = false;
    i += 1;
    while (i < source.length && source[i] !== '\n') {
      const c = source[i];
      if (c === '\\') i += 1;
      else if (c === '[') inClass = true;
      else if (c === ']') inClass = false;
      else if (c === '/' && !inClass) break;
      i += 1;
    }
    i += 1;
  };
  while (i < source.length) {
    const c = source[i];
    const next = source[i + 1];
    if (c === '/' && next === '/') {
      while (i < source.length && source[i] !== '\n') i += 1;
    } else if (c === '/' && next === '*') {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
    } else if (c === "'" || c === '"') {
      readQuoted(c);
      last = c;
    } else if (c === '`') {
      i += 1;
      readTemplate();
      last = '`';
    } else if (c === '/' && (last === '' || '(,=:[!&|?{};+-*%<>~^'.includes(last))) {
      readRegex();
      last = '/';
    } else if (templates.length > 0 && c === '{') {
      templates[templates.length - 1] += 1;
      i += 1;
      last = c;
    } else if (templates.length > 0 && c === '}') {
      i += 1;
      if (templates[templates.length - 1] === 0) {
        templates.pop();
        readTemplate();
        last = '`';
      } else {
        templates[templates.length - 1] -= 1;
        last = c;
      }
    } else {
      if (!/\s/.test(c)) last = /[\w$)\]]/.test(c) ? 'a' : c;
      i += 1;
    }
  }
  return found;
}

// An opening or closing tag: `<li>`, `<div class=`, `</p>`, or `<span` at a string's end.
const TAG = /<\/?[a-zA-Z][\w-]*(?:[\s>/]|$)/;

// Whether a module's own strings build markup.
export const buildsMarkup = (source) => stringsOf(source).some((text) => TAG.test(text));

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

// The modules under `dir` (paths relative to it) whose own strings build markup.
export function markupBuilders(dir) {
  return new Set(
    scriptsUnder(dir)
      .filter((file) => buildsMarkup(readFileSync(file, 'utf8')))
      .map((file) => relative(dir, file)),
  );
}

const TEMPLATE = 'html.js';
const BRIDGE = 'bridge.js';

// The views (modules importing the template, or in `builders`) that import the
// bridge, sorted. The template itself builds markup for the views and is none.
export function viewsImportingBridge(graph, builders = new Set()) {
  return [...graph]
    .filter(([module, targets]) => (targets.includes(TEMPLATE) || builders.has(module)) && targets.includes(BRIDGE))
    .map(([module]) => module)
    .sort();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const src = resolve(dirname(fileURLToPath(import.meta.url)), '../src');
  const graph = importGraph(src);
  const cycles = importCycles(graph);
  for (const part of cycles) console.log(`cycle: ${part.join(' ')}`);
  const views = viewsImportingBridge(graph, markupBuilders(src));
  for (const view of views) console.log(`view importing ${BRIDGE}: ${view}`);
  console.log(`${cycles.length} cycle(s), ${views.length} view(s) importing ${BRIDGE}`);
  process.exitCode = cycles.length === 0 && views.length === 0 ? 0 : 1;
}
