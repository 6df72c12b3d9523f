// The sprite view's markup builders, drawn into a document and read back.
import { describe, expect, it } from 'vitest';
import {
  axisHtml,
  castHtml,
  chipsHtml,
  emptyViewHtml,
  expressionHtml,
  gameBarHtml,
  panelHtml,
  spriteViewHtml,
} from '../src/sprite-markup.js';

const HOSTILE = `"><img src=x onerror=alert(1)>`;
const option = (id, fields = {}) => ({ id, label: id.toUpperCase(), ...fields });
const axis = (id, options, fields = {}) => ({ id, label: id.toUpperCase(), type: 'single', options, ...fields });

const pickOf = (fields = {}) => ({
  selection: {},
  expression: null,
  filter: '',
  isConcealed: (item) => item.hidden === true,
  isVeiled: (item) => item.spoiler === true,
  ...fields,
});

function draw(markup) {
  const root = document.createElement('div');
  root.innerHTML = markup;
  return root;
}

const texts = (root, selector) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const pressed = (root, selector) => [...root.querySelectorAll(selector)].map((el) => el.getAttribute('aria-pressed'));

describe('the game picker', () => {
  const games = [
    { slug: 'a', title: 'Alpha', cover: 'a.png' },
    { slug: HOSTILE, title: HOSTILE },
  ];

  it('lists every game with its cover or a blank, and ticks the current one', () => {
    const root = draw(gameBarHtml(games, HOSTILE));
    expect(texts(root, '#sprite-game .gp-title')).toEqual([HOSTILE]);
    const items = [...root.querySelectorAll('.gp-item')];
    expect(items.map((item) => item.dataset.game)).toEqual(['a', HOSTILE]);
    expect(items.map((item) => item.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    expect(items.map((item) => item.querySelector('.gp-tick') !== null)).toEqual([false, true]);
    expect(items[0].querySelector('img.gp-cover').getAttribute('src')).toBe('a.png');
    expect(items[1].querySelector('.gp-cover-blank')).not.toBeNull();
    expect(root.querySelector('img[onerror]')).toBeNull();
  });

  it('is a plain label for one game, and "Sprites" for none', () => {
    expect(texts(draw(gameBarHtml(games.slice(0, 1), 'a')), '.gp-static .gp-title')).toEqual(['Alpha']);
    expect(texts(draw(gameBarHtml([], '')), '.gp-static .gp-title')).toEqual(['Sprites']);
    expect(draw(emptyViewHtml([], '')).querySelector('.sprite-empty-lead').textContent).toBe('Nothing to show yet.');
  });
});

describe('the panel', () => {
  const character = {
    id: 'c',
    name: HOSTILE,
    kind: 'composite',
    axes: [
      axis('outfit', [option('a'), option('b', { spoiler: true }), option('c', { hidden: true })]),
      axis('hat', [option('cap'), option('bow')], { type: 'multi', optional: true }),
      axis('pose', [option('p1', { hidden: true }), option('p2', { hidden: true })]),
      axis('shoe', [option('s', { hidden: true })]),
      axis('gloves', []),
    ],
    expressions: [option('smile'), option('sad', { spoiler: true }), option('gone', { hidden: true })],
  };

  it.each([
    ['a single choice', { outfit: 'b' }, 0, ['false', 'true']],
    ['nothing chosen', { outfit: '' }, 0, ['false', 'false']],
    ['an optional multi choice', { hat: ['bow'] }, 1, ['false', 'false', 'true']],
    ['an optional multi choice of none', { hat: [] }, 1, ['true', 'false', 'false']],
  ])('presses the options of %s', (_, selection, index, expected) => {
    const root = draw(axisHtml(character, character.axes[index], pickOf({ selection })));
    expect(pressed(root, '.opt')).toEqual(expected);
  });

  it('offers what is not concealed, veils the spoilers and counts the offered', () => {
    const root = draw(axisHtml(character, character.axes[0], pickOf()));
    expect(texts(root, '.opt')).toEqual(['A', 'B']);
    expect([...root.querySelectorAll('.opt')].map((b) => b.classList.contains('spoiler'))).toEqual([false, true]);
    expect(texts(root, '.count')).toEqual(['2']);
  });

  it.each([
    [2, '2 options imported, all hidden — open Edit to show them.'],
    [3, '1 option imported, all hidden — open Edit to show them.'],
    [4, `Not defined for ${HOSTILE}.`],
  ])('says why axis %i offers nothing', (index, line) => {
    expect(texts(draw(axisHtml(character, character.axes[index], pickOf())), '.axis-empty')).toEqual([line]);
  });

  it('filters the expressions by id, keeps the count of all, and writes the filter back escaped', () => {
    const root = draw(expressionHtml(character, pickOf({ filter: `S"`, expression: 'sad' })));
    expect(texts(root, '.exp')).toEqual([]);
    expect(root.querySelector('#sprite-filter').value).toBe(`S"`);
    const all = draw(expressionHtml(character, pickOf({ filter: 'S', expression: 'sad' })));
    expect(texts(all, '.exp')).toEqual(['SMILE', 'SAD']);
    expect(pressed(all, '.exp')).toEqual(['false', 'true']);
    expect(texts(all, '.count')).toEqual(['2/2']);
  });

  it('says when every expression is hidden, and draws nothing without any', () => {
    const hidden = { ...character, expressions: [option('x', { hidden: true })] };
    expect(texts(draw(expressionHtml(hidden, pickOf())), '.axis-empty')).toEqual([
      '1 expressions imported, all hidden — open Edit to show them.',
    ]);
    expect(String(expressionHtml({ ...character, expressions: [] }, pickOf()))).toBe('');
  });

  it('draws the axes in order, then the expressions, and chips for what is chosen', () => {
    const pick = pickOf({ selection: { outfit: 'a', hat: ['cap', 'bow'] }, expression: 'smile' });
    expect(texts(draw(panelHtml(character, pick)), '.axis-head > span:first-child')).toEqual([
      'OUTFIT',
      'HAT',
      'POSE',
      'SHOE',
      'GLOVES',
      'Expression',
    ]);
    expect(texts(draw(chipsHtml(character, pick)), '.combo-chip')).toEqual([
      'OUTFIT A',
      'HAT CAP + BOW',
      'Expression SMILE',
    ]);
  });
});

describe('the cast and the whole view', () => {
  const characters = [
    { id: HOSTILE, name: HOSTILE, kind: 'composite', variant: 'Summer', axes: [axis('body', [option('b', { image: 'b.png' })])], expressions: [] },
    { id: 'l', name: 'Lia', kind: 'live2d', axes: [], expressions: [] },
  ];
  const manifest = { gameSlug: 'g', assets: { prefix: 'p/' }, characters };

  it('lists the cast with initials, variants and kinds, pressing the current one', () => {
    const root = draw(castHtml(characters, 'l'));
    expect([...root.querySelectorAll('.cast-row')].map((row) => row.dataset.char)).toEqual([HOSTILE, 'l']);
    expect(texts(root, '.cast-face')).toEqual(['"', 'L']);
    expect(texts(root, '.cast-sub')).toEqual(['Summer']);
    expect(texts(root, '.cast-kind')).toEqual(['PNG', 'L2D']);
    expect(pressed(root, '.cast-row')).toEqual(['false', 'true']);
  });

  it('draws a composite figure under the transform, and a canvas for a Live2D model', () => {
    const common = { games: [], currentSlug: 'g', manifest, zoom: 120, transform: 'translate(1px, 2px) scale(1.2)' };
    const composite = draw(spriteViewHtml({ ...common, character: characters[0], pick: pickOf({ selection: { body: 'b' } }) }));
    expect(composite.querySelector('.sprite-stage-art').style.transform).toBe('translate(1px, 2px) scale(1.2)');
    expect(composite.querySelectorAll('.sprite-figure img.sprite-layer')).toHaveLength(1);
    expect(texts(composite, '[data-zoom="reset"]')).toEqual(['120%']);
    expect(texts(composite, '.panel-head .name')).toEqual([HOSTILE]);
    expect(composite.querySelector('img[onerror]')).toBeNull();
    const live2d = draw(spriteViewHtml({ ...common, character: characters[1], pick: pickOf() }));
    expect(texts(live2d, '#l2d-status')).toEqual(['Loading Lia…']);
    expect(live2d.querySelector('#l2d-note').hidden).toBe(true);
    expect(texts(live2d, '.panel-head .kind')).toEqual(['Live2D']);
  });
});
