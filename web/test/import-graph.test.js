import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { buildsMarkup, importCycles, importGraph, markupBuilders, viewsImportingBridge } from '../scripts/import-graph.mjs';

describe('the page scripts', () => {
  const graph = importGraph(resolve(__dirname, '../src'));

  it('import each other without a cycle', () => {
    expect(importCycles(graph)).toEqual([]);
  });

  it('keep the bridge out of every view', () => {
    expect(viewsImportingBridge(graph, markupBuilders(resolve(__dirname, '../src')))).toEqual([]);
  });
});

describe('the import graph', () => {
  let dir;
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  const scripts = (files) => {
    dir = mkdtempSync(join(tmpdir(), 'vmq-imports-'));
    mkdirSync(join(dir, 'sub'));
    for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
    return importGraph(dir);
  };

  it('reads static, side-effect, re-export and on-demand imports, not comments or packages', () => {
    const graph = scripts({
      'a.js': [
        "import { b } from './b.js';",
        "import './c.js';",
        "export * from './sub/d.js';",
        "export { e } from './e.js';",
        "const f = () => import('./f.js');",
        "// import { g } from './g.js';",
        "/* import { h } from './h.js'; */",
        "import { x } from 'vitest';",
      ].join('\n'),
      'sub/d.js': "import { a } from '../a.js';",
    });
    expect(graph.get('a.js')).toEqual(['b.js', 'c.js', 'e.js', 'f.js', 'sub/d.js']);
    expect(graph.get('sub/d.js')).toEqual(['a.js']);
  });

  it('takes a module that builds markup for a view, which may not import the bridge', () => {
    const graph = scripts({
      'reviews-markup.js': "import { html } from './html.js';\nimport { getReviews } from './bridge.js';",
      'reviews.js': "import { getReviews } from './bridge.js';\nimport { reviewsHtml } from './reviews-markup.js';",
      'store.js': "import * as bridge from './bridge.js';",
      'card-markup.js': "import { html } from './html.js';\nimport { store } from './store.js';",
      'html.js': '',
      'bridge.js': '',
    });
    expect(viewsImportingBridge(graph)).toEqual(['reviews-markup.js']);
  });

  it('takes a module that joins strings into markup for a view, without html.js', () => {
    const graph = scripts({
      'reviews.js': [
        "import { getReviews } from './bridge.js';",
        "export const row = (name) => '<li class=\"review\">' + name + '</li>';",
      ].join('\n'),
      'store.js': "import * as bridge from './bridge.js';\nexport const more = (a, b) => a <b && b> a;",
      'bridge.js': '',
    });
    expect(viewsImportingBridge(graph, markupBuilders(dir))).toEqual(['reviews.js']);
  });

  it.each([
    ['a tag in a quoted string', "const row = '<li>' + name;", true],
    ['a closing tag in a double-quoted string', 'const end = "</ul>";', true],
    ['an opening tag cut at the string end', "const open = '<span' + attrs + '>';", true],
    ['a tag in a template around its code', 'const row = `<li class="${kind}">${name}</li>`;', true],
    ['a tag in a template nested in code', 'const rows = `${items.map((i) => `<b>${i}</b>`).join("")}`;', true],
    ['markup placed, built elsewhere', 'container.innerHTML = reviewsHtml(list);', false],
    ['comparisons in code', 'const ok = a <b && c<d;', false],
    ['a tag in a comment', "// const row = '<li>';\n/* `<p>` */", false],
    ['a pattern holding quotes and a slash', "const quoted = /['\"<a ]\\/+/; const b = '<';", false],
    ['text with a lone angle bracket', "const hint = 'a < b, 3 <4';", false],
  ])('finds markup built in strings: %s', (_, source, builds) => {
    expect(buildsMarkup(source)).toBe(builds);
  });

  it.each([
    ['none in a chain', { a: ['b'], b: ['c'], c: [] }, []],
    ['two modules', { a: ['b'], b: ['a'] }, [['a', 'b']]],
    ['a longer ring beside a chain', { a: ['b'], b: ['c'], c: ['a', 'd'], d: [] }, [['a', 'b', 'c']]],
    ['a module importing itself', { a: ['a'] }, [['a']]],
    ['two separate rings', { a: ['b'], b: ['a'], c: ['d'], d: ['c'] }, [['a', 'b'], ['c', 'd']]],
  ])('finds cycles: %s', (_, edges, cycles) => {
    const found = importCycles(new Map(Object.entries(edges)));
    expect(found.sort((x, y) => x[0].localeCompare(y[0]))).toEqual(cycles);
  });
});
