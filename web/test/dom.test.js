import { expect, it } from 'vitest';
import { withData } from '../src/dom.js';
import { html } from '../src/html.js';

const SLUGS = ['eve', `eve"s`, "eve's", 'eve]', 'a\\b', '"]', 'x y', ''];

it.each(SLUGS)('finds the elements of slug %j and no others', (slug) => {
  const root = document.createElement('div');
  root.innerHTML = html`${SLUGS.map((s) => html`<div data-prog="${s}"></div><span data-proglabel="${s}"></span>`)}`;
  const found = withData(root, 'prog', slug);
  expect(found).toHaveLength(1);
  expect(found[0].dataset.prog).toBe(slug);
  expect(withData(root, 'proglabel', slug)[0].tagName).toBe('SPAN');
});

it('is needed: a selector written from a slug with a quote throws', () => {
  expect(() => document.querySelector(`[data-prog="eve"s"]`)).toThrow();
});
