import { describe, expect, it } from 'vitest';
import { renderReviewText } from '../src/review-text.js';

// Test builds load emote pictures from a loopback base (scripts/emote-settings.mjs).
const BASE = 'http://127.0.0.1:9/emotes';
const emote = (name) => `<img class="emote" src="${BASE}/${name}.png" alt=":${name}:" title=":${name}:" loading="lazy">`;
const spoiler = (inner) => `<span class="hx-spoiler" tabindex="0" title="Spoiler — hover to reveal">${inner}</span>`;
const link = (address) => `<a href="${address}" target="_blank" rel="noreferrer">${address}</a>`;

describe('review text markup', () => {
  it.each([
    ['plain text', 'Loved it', 'Loved it'],
    ['no text', undefined, ''],
    ['lines joined with <br>, CR LF too', 'one\r\ntwo\nthree', 'one<br>two<br>three'],
    ['an emote of the list', 'so :Heart: much', `so ${emote('Heart')} much`],
    ['an emote not in the list is an image all the same', ':not_listed9:', emote('not_listed9')],
    ['a name with a hyphen stays text', ':cat-wave:', ':cat-wave:'],
    ['an empty name stays text', 'a :: b', 'a :: b'],
    ['two emotes sharing a colon: the first wins', ':a:b:', `${emote('a')}b:`],
    ['a spoiler', 'the end ||she lives||!', `the end ${spoiler('she lives')}!`],
    ['the shortest spoiler', '||a|| and ||b||', `${spoiler('a')} and ${spoiler('b')}`],
    ['an emote and a link inside a spoiler stay text', '||:Heart: https://x.test||', spoiler(':Heart: https://x.test')],
    ['nested bars close at the first pair', '||a ||b|| c||', `${spoiler('a ')}b${spoiler(' c')}`],
    ['a spoiler cannot span lines', '||a\nb||', '||a<br>b||'],
    ['four bars alone stay text', '||||', '||||'],
    ['a link takes a full stop with it', 'see https://velmora.test/a.', `see ${link('https://velmora.test/a.')}`],
    ['a blank ends a link', 'http://x.test/a b', `${link('http://x.test/a')} b`],
    ['a scheme in capitals stays text', 'HTTPS://x.test', 'HTTPS://x.test'],
    ['no scheme stays text', 'www.x.test', 'www.x.test'],
    ['an emote form inside a link belongs to the link', 'https://x.test/:Heart:', link('https://x.test/:Heart:')],
  ])('%s', (_, text, html) => {
    expect(String(renderReviewText(text))).toBe(html);
  });
});

describe('hostile review text', () => {
  it.each([
    ['markup shows as text', '<b>bold</b> & <script>alert(1)</script>', '&lt;b&gt;bold&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;'],
    ['a javascript: address is no link', 'javascript:alert(1)', 'javascript:alert(1)'],
    ['double quotes in a link stay inside its attribute', 'https://x.test/"onmouseover="alert(1)',
      link('https://x.test/&quot;onmouseover=&quot;alert(1)')],
    ['a quote and markup in a link are escaped, and a blank ends it', "https://x.test/'><img src=x onerror=alert(1)>",
      link('https://x.test/&#39;&gt;&lt;img') + ' src=x onerror=alert(1)&gt;'],
    ['markup inside a spoiler is escaped', '||<img src=x onerror=alert(1)>||', spoiler('&lt;img src=x onerror=alert(1)&gt;')],
    ['a spoiler cannot smuggle a closing tag', '||</span><b>x</b>||', spoiler('&lt;/span&gt;&lt;b&gt;x&lt;/b&gt;')],
    ['entities stay text', '&lt;b&gt;', '&amp;lt;b&amp;gt;'],
  ])('%s', (_, text, html) => {
    expect(String(renderReviewText(text))).toBe(html);
  });

  it('leaves no element or attribute of its own in the page', () => {
    const host = document.createElement('div');
    host.innerHTML = renderReviewText(
      '<img src=x onerror=alert(1)> ||<svg onload=alert(1)>|| https://x.test/"autofocus onfocus="alert(1) javascript:void(0) :x:',
    );
    const tags = [...host.querySelectorAll('*')].map((el) => el.tagName.toLowerCase());
    expect(tags).toEqual(['span', 'a', 'img']);
    const attributes = [...host.querySelectorAll('*')].flatMap((el) => el.getAttributeNames());
    expect(attributes.filter((name) => name.startsWith('on') || name === 'autofocus')).toEqual([]);
    expect(host.querySelector('a').getAttribute('href')).toBe('https://x.test/"autofocus');
  });
});
