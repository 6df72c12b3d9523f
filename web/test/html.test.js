import { describe, expect, it } from 'vitest';
import { html, raw } from '../src/html.js';

const HOSTILE = `<img src=x onerror="alert('x')">&`;

describe('html', () => {
  it.each([
    ['a text', HOSTILE, '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;'],
    ['a number', 40, '40'],
    ['a boolean', false, 'false'],
    ['a list of texts', ['<a>', 'b'], '&lt;a&gt;b'],
    ['a raw fragment', raw('<b>x</b>'), '<b>x</b>'],
    ['a nested template', html`<i>${'<'}</i>`, '<i>&lt;</i>'],
    ['a list of templates', ['<', '>'].map((t) => html`<i>${t}</i>`), '<i>&lt;</i><i>&gt;</i>'],
    ['a text with every special character', `<a href="x">Tom & Jerry's</a>`, '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;'],
    ['an escaped text, escaped again', '&lt;', '&amp;lt;'],
    ['a text with nothing to escape', 'é ✓ `${x}` \\', 'é ✓ `${x}` \\'],
    ['an empty text', '', ''],
  ])('places %s escaped unless it is markup', (_, value, placed) => {
    expect(String(html`<p title="${value}">${value}</p>`)).toBe(`<p title="${placed}">${placed}</p>`);
  });

  it('keeps a hostile value out of the markup it is placed in', () => {
    const root = document.createElement('div');
    root.innerHTML = html`<span data-id="${HOSTILE}">${HOSTILE}</span>`;
    expect(root.children).toHaveLength(1);
    expect(root.firstElementChild.dataset.id).toBe(HOSTILE);
    expect(root.textContent).toBe(HOSTILE);
  });
});
