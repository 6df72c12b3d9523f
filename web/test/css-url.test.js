import { describe, expect, it } from 'vitest';
import { cssUrl } from '../src/css-url.js';

describe('cssUrl', () => {
  // Web and sprite addresses pass; whatever could end the CSS string or the url() is percent-encoded.
  it.each([
    ['https://cdn.example/covers/a.png', 'https://cdn.example/covers/a.png'],
    ['HTTP://cdn.example/a.png?x=1&y=2', 'HTTP://cdn.example/a.png?x=1&y=2'],
    ['sprite://localhost/moon%2Fimages%2Fa.png', 'sprite://localhost/moon%2Fimages%2Fa.png'],
    ["https://x/a');background:red;('", 'https://x/a%27%29;background:red;%28%27'],
    ['https://x/"quoted"', 'https://x/%22quoted%22'],
    ['https://x/back\\slash', 'https://x/back%5Cslash'],
    ['https://x/a b\tc\nd\re\ff', 'https://x/a%20b%09c%0Ad%0De%0Cf'],
    ['https://x/\u00a0nbsp\u2028', 'https://x/%C2%A0nbsp%E2%80%A8'],
    ['https://x/ünïcode-ok', 'https://x/ünïcode-ok'],
    ['https://x/\x00\x7f', 'https://x/%00%7F'],
  ])('%j -> %j', (address, expected) => {
    expect(cssUrl(address)).toBe(expected);
  });

  it.each([
    'javascript:alert(1)',
    'data:image/svg+xml,<svg/>',
    'file:///etc/passwd',
    '//cdn.example/a.png',
    '/assets/a.png',
    ' https://x/a.png',
    'httpx://x',
    '',
    null,
    undefined,
    42,
  ])('refuses %j', (address) => {
    expect(cssUrl(address)).toBe('');
  });
});
