import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { replaceFailedImages } from '../src/image-fallback.js';

beforeAll(() => replaceFailedImages(document));
beforeEach(() => {
  document.body.innerHTML = '';
});

// Places the markup, fails its one image, and answers what is left in its place.
function failIn(markup) {
  const host = document.createElement('div');
  host.innerHTML = markup;
  document.body.appendChild(host);
  host.querySelector('img').dispatchEvent(new Event('error'));
  return host.innerHTML;
}

describe('a picture that fails to load', () => {
  it.each([
    ['a screenshot keeps its place and its name', '<img class="media-thumb" src="x" alt="Screenshot 2" data-i="1">', '<span class="media-thumb img-blank" role="img" aria-label="Screenshot 2"></span>'],
    ['a download thumbnail', '<img class="dl-thumb" src="x" alt="">', '<span class="dl-thumb img-blank"></span>'],
    ["the sprite game picker's cover", '<img class="gp-cover" src="x" alt="">', '<span class="gp-cover img-blank"></span>'],
    ['a review emote becomes its name', 'so <img class="emote" src="x" alt=":Heart:" title=":Heart:"> good', 'so :Heart: good'],
    ['an emote of the picker becomes its name', '<button class="emote-pick" data-name="LUL"><img src="x" alt="LUL"></button>', '<button class="emote-pick" data-name="LUL">LUL</button>'],
    ['a sprite layer stays as it is', '<img class="sprite-layer" src="x" alt="">', '<img class="sprite-layer" src="x" alt="">'],
  ])('%s', (_, markup, after) => {
    expect(failIn(markup)).toBe(after);
  });
});
