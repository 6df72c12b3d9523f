import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { drawCardPieces, PIECE_SIZE } from '../src/card-pieces.js';
import { clipText, shownTitle } from '../src/format.js';

// An observer the test drives: `reach(true)` reports the watched sentinel in reach.
let observers;
class FakeObserver {
  constructor(callback, options) {
    this.callback = callback;
    this.options = options;
    this.watched = new Set();
    observers.push(this);
  }
  observe(target) {
    this.watched.add(target);
  }
  unobserve(target) {
    this.watched.delete(target);
  }
  disconnect() {
    this.watched.clear();
  }
  reach(isIntersecting) {
    this.callback([...this.watched].map((target) => ({ target, isIntersecting })));
  }
}

const games = (prefix, count) => Array.from({ length: count }, (_, i) => ({ slug: `${prefix}${i}` }));
const cardHtml = (game) => `<div class="cv" data-slug="${game.slug}"></div>`;
let target;
let bound;
const draw = (sections, options = {}) =>
  drawCardPieces(target, sections, { cardHtml, bind: (root) => bound.push(root.querySelectorAll('.cv').length), ...options });
const slugs = (root = target) => [...root.querySelectorAll('.cv')].map((card) => card.dataset.slug);
const sentinel = () => target.querySelector('.card-pieces-sentinel');

beforeEach(() => {
  observers = [];
  bound = [];
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  target = document.createElement('div');
  document.body.append(target);
});
afterEach(() => {
  vi.unstubAllGlobals();
  target.remove();
});

it('draws one piece at once and the next each time the sentinel comes in reach, section after section', () => {
  const first = games('a', PIECE_SIZE + 10);
  const second = games('b', PIECE_SIZE);
  const scroller = document.createElement('main');
  const pieces = draw(
    [
      { wrapperHtml: '<div class="grid-group"><h3>A</h3><div class="grid"></div></div>', games: first },
      { wrapperHtml: '<div class="grid-group"><h3>B</h3><div class="grid"></div></div>', games: second },
    ],
    { scroller },
  );
  expect(slugs()).toEqual(first.slice(0, PIECE_SIZE).map((g) => g.slug));
  expect([...target.querySelectorAll('h3')].map((h) => h.textContent)).toEqual(['A']);
  expect(target.lastElementChild).toBe(sentinel());
  expect(observers[0].options).toEqual({ root: scroller, rootMargin: '0px 0px 1200px 0px' });

  observers[0].reach(false);
  expect(pieces.drawn()).toBe(PIECE_SIZE);
  observers[0].reach(true);
  // The rest of the first section, then the second begins under its own heading.
  expect(pieces.drawn()).toBe(2 * PIECE_SIZE);
  expect(slugs(target.querySelectorAll('.grid')[0])).toEqual(first.map((g) => g.slug));
  expect(slugs(target.querySelectorAll('.grid')[1])).toEqual(second.slice(0, PIECE_SIZE - 10).map((g) => g.slug));
  expect(target.lastElementChild).toBe(sentinel());
  // Each piece (per section) was wired before it joined the list.
  expect(bound).toEqual([PIECE_SIZE, 10, PIECE_SIZE - 10]);

  observers[0].reach(true);
  expect(slugs()).toEqual([...first, ...second].map((g) => g.slug));
  expect(sentinel()).toBeNull();
  expect(observers[0].watched.size).toBe(0);
});

it('draws a short list whole with no sentinel, cards straight into the target without a wrapper', () => {
  draw([{ wrapperHtml: null, games: games('a', 3) }]);
  expect(slugs()).toEqual(['a0', 'a1', 'a2']);
  expect([target.children.length, observers.length]).toEqual([3, 0]);
});

it('keeps what a redraw must show, watches sideways in a shelf, and stops on demand', () => {
  const list = games('a', 3 * PIECE_SIZE);
  const pieces = draw([{ wrapperHtml: null, games: list }], { atLeast: PIECE_SIZE + 1, scroller: target, horizontal: true });
  expect(pieces.drawn()).toBe(PIECE_SIZE + 1);
  expect(target.lastElementChild).toBe(sentinel());
  expect(observers[0].options.rootMargin).toBe('0px 1200px 0px 0px');
  observers[0].reach(true);
  expect(slugs()).toEqual(list.slice(0, 2 * PIECE_SIZE + 1).map((g) => g.slug));
  expect(target.lastElementChild).toBe(sentinel());
  pieces.stop();
  expect([sentinel(), observers[0].watched.size]).toEqual([null, 0]);
});

it('draws no more once its list was replaced', () => {
  draw([{ wrapperHtml: '<div class="grid"></div>', games: games('a', 2 * PIECE_SIZE) }]);
  target.innerHTML = '<p>other</p>';
  observers[0].reach(true);
  expect(target.innerHTML).toBe('<p>other</p>');
  expect(observers[0].watched.size).toBe(0);
});

it.each([
  ['a short text', 'abc', 5, 'abc'],
  ['a text of exactly the length', 'abcde', 5, 'abcde'],
  ['a longer text', 'abcdef', 5, 'abcde…'],
  ['a cut through a surrogate pair', 'abcd😀x', 5, 'abcd…'],
])('clips %s', (_, text, max, expected) => {
  expect(clipText(text, max)).toBe(expected);
});

it('draws at most 200 characters of a title', () => {
  expect(shownTitle('T'.repeat(10 * 1024 * 1024))).toBe(`${'T'.repeat(200)}…`);
  expect([shownTitle('Moonlit Letters'), shownTitle(undefined)]).toEqual(['Moonlit Letters', '']);
});
