import { describe, expect, it } from 'vitest';
import {
  composeSprite,
  concealedWhen,
  defaultExpression,
  defaultSelection,
  isExpressionAxis,
  selectedOptions,
  spriteUrl,
  subsumedAxisIds,
} from '../src/sprites.js';
import { compositeHtml } from '../src/sprite-markup.js';

const option = (id, fields = {}) => ({ id, label: id, ...fields });
const axis = (id, options, fields = {}) => ({ id, label: id, type: 'single', options, ...fields });
const composite = (axes, expressions = [], fields = {}) => ({ id: 'c', name: 'C', kind: 'composite', axes, expressions, ...fields });
const live2d = (axes, expressions = [], fields = {}) => ({ id: 'l', name: 'L', kind: 'live2d', axes, expressions, ...fields });
const shown = concealedWhen(false);
const spoilersHidden = concealedWhen(true);

describe('spriteUrl and compositeHtml', () => {
  it.each([
    ['game', 'images/sprites/', '/char_a/base.png', 'sprite://localhost/game%2Fimages%2Fsprites%2Fchar_a%2Fbase.png'],
    ['game', 'images//', 'a b/c.png', 'sprite://localhost/game%2Fimages%2Fa%20b%2Fc.png'],
    ['g', 'p', "it's (1)#?.png", "sprite://localhost/g%2Fp%2Fit's%20(1)%23%3F.png"],
  ])('%s + %s + %s', (slug, prefix, path, address) => {
    expect(spriteUrl(slug, prefix, path)).toBe(address);
  });

  it('stacks one image per layer, bottom first, with escaped addresses', () => {
    const html = compositeHtml('g', 'p', { layers: ['body.png', 'a"b.png'], params: {}, model: null });
    const box = document.createElement('div');
    box.innerHTML = html;
    const images = [...box.querySelectorAll('.sprite-figure > img.sprite-layer')];
    expect(images.map((img) => img.getAttribute('src'))).toEqual([
      'sprite://localhost/g%2Fp%2Fbody.png',
      'sprite://localhost/g%2Fp%2Fa%22b.png',
    ]);
    expect(images.every((img) => img.getAttribute('alt') === '' && img.getAttribute('draggable') === 'false')).toBe(true);
  });
});

describe('subsumed and expression axes', () => {
  it.each([
    ['a smaller axis whose options all appear in a larger one', [axis('A', [option('casual'), option('formal')]), axis('B', [option('casual')])], ['B']],
    ['of two equal axes, the later one', [axis('A', [option('x'), option('y')]), axis('B', [option('y'), option('x')])], ['B']],
    ['an axis with an option of its own', [axis('A', [option('x'), option('y')]), axis('B', [option('x'), option('z')])], []],
    ['an empty axis', [axis('A', [option('x')]), axis('B', [])], []],
  ])('%s', (_, axes, subsumed) => {
    expect([...subsumedAxisIds(composite(axes))]).toEqual(subsumed);
  });

  it('finds none on a Live2D character', () => {
    expect([...subsumedAxisIds(live2d([axis('A', [option('x'), option('y')]), axis('B', [option('x')])]))]).toEqual([]);
  });

  it.each([
    ['every option names an expression, hidden ones included', [option('smile'), option('sad')], true],
    ['one option is not an expression', [option('smile'), option('hat')], false],
    ['no options', [], false],
  ])('%s', (_, options, expected) => {
    const character = composite([axis('face', options)], [option('smile'), option('sad', { hidden: true })]);
    expect(isExpressionAxis(character, character.axes[0])).toBe(expected);
  });

  it('needs the character to have expressions', () => {
    const character = composite([axis('face', [option('smile')])]);
    expect(isExpressionAxis(character, character.axes[0])).toBe(false);
  });
});

describe('defaultSelection', () => {
  it.each([
    ['the default option', axis('a', [option('x'), option('y')], { defaultOption: 'y' }), shown, 'y'],
    ['a hidden default: the first option not concealed', axis('a', [option('x', { hidden: true }), option('y'), option('z')], { defaultOption: 'x' }), shown, 'y'],
    ['a spoiler default while spoilers are hidden', axis('a', [option('x'), option('y', { spoiler: true })], { defaultOption: 'y' }), spoilersHidden, 'x'],
    ['a spoiler default while spoilers are shown', axis('a', [option('x'), option('y', { spoiler: true })], { defaultOption: 'y' }), shown, 'y'],
    ['every option concealed', axis('a', [option('x', { hidden: true }), option('y', { hidden: true })]), shown, ''],
    ['an optional axis without a default', axis('a', [option('x')], { optional: true }), shown, ''],
    ['an optional axis with a concealed default', axis('a', [option('x'), option('y', { hidden: true })], { optional: true, defaultOption: 'y' }), shown, ''],
    ['a multi axis, even with a default', axis('a', [option('x')], { type: 'multi', defaultOption: 'x' }), shown, []],
  ])('%s', (_, value, isConcealed, entry) => {
    expect(defaultSelection(composite([value]), isConcealed)).toEqual({ a: entry });
  });

  it('gives a subsumed axis no entry', () => {
    const character = composite([axis('A', [option('casual'), option('formal')]), axis('B', [option('casual')])]);
    expect(defaultSelection(character, shown)).toEqual({ A: 'casual' });
  });
});

describe('defaultExpression', () => {
  const expressions = [option('calm'), option('smile'), option('sad', { spoiler: true }), option('angry', { hidden: true })];
  it.each([
    ['the character\'s default', {}, [], 'smile', shown, 'smile'],
    ['a concealed character default: the first expression not concealed', {}, [], 'angry', shown, 'calm'],
    ['the expression axis\'s default', { defaultOption: 'sad' }, [], undefined, shown, 'sad'],
    ['the axis\'s default hidden as a spoiler: the first', { defaultOption: 'sad' }, [], undefined, spoilersHidden, 'calm'],
    ['an optional expression axis without a default: none', { optional: true }, [], undefined, shown, null],
    ['no expression axis: the first', null, [], undefined, shown, 'calm'],
  ])('%s', (_, axisFields, extraAxes, characterDefault, isConcealed, expected) => {
    const axes = axisFields ? [axis('face', [option('calm'), option('smile'), option('sad')], axisFields)] : [];
    const fields = characterDefault === undefined ? {} : { defaultExpression: characterDefault };
    expect(defaultExpression(composite([...axes, ...extraAxes], expressions, fields), isConcealed)).toBe(expected);
  });

  it('is null when every expression is concealed', () => {
    expect(defaultExpression(composite([], [option('x', { hidden: true })]), shown)).toBeNull();
  });
});

describe('selectedOptions', () => {
  const a = axis('A', [option('casual'), option('formal'), option('hat')], { type: 'multi' });
  it.each([
    ['union mode: ids chosen in any axis, in the axis\'s order', { A: ['hat'], B: 'casual', C: '' }, true, ['casual', 'hat']],
    ['own entry: the list in its order', { A: ['hat', 'casual', 'gone'] }, false, ['hat', 'casual']],
    ['own entry: a text', { A: 'formal' }, false, ['formal']],
    ['own entry: none', { B: 'casual' }, false, []],
  ])('%s', (_, selection, union, ids) => {
    expect(selectedOptions(a, selection, union).map((o) => o.id)).toEqual(ids);
  });
});

describe('composeSprite', () => {
  it('draws the options chosen in one axis in every axis holding them, subsumed ones included', () => {
    const character = composite([
      axis('A', [option('casual', { image: 'a-casual.png' }), option('formal', { image: 'a-formal.png' })]),
      axis('B', [option('casual', { image: 'b-casual.png' })]),
    ]);
    expect(composeSprite(character, { A: 'casual' }, null)).toEqual({ params: {}, layers: ['a-casual.png', 'b-casual.png'], model: null });
  });

  it.each([
    ['in place of the axis that has its id', [axis('body', [option('b', { image: 'body.png' })]), axis('face', [option('smile', { image: 'face-smile.png' }), option('calm', { image: 'face-calm.png' })]), axis('hat', [option('h', { image: 'hat.png' })])], ['body.png', 'smile.png', 'hat.png']],
    ['at the bottom when no axis has its id', [axis('body', [option('b', { image: 'body.png' })])], ['smile.png', 'body.png']],
  ])('draws an expression image %s', (_, axes, layers) => {
    const character = composite(axes, [option('smile', { image: 'smile.png' })]);
    expect(composeSprite(character, { body: 'b', face: 'calm', hat: 'h' }, 'smile').layers).toEqual(layers);
  });

  it('draws an expression without an image as nothing', () => {
    const character = composite([axis('body', [option('b', { image: 'body.png' })])], [option('smile', { file: 'smile.exp3.json' })]);
    expect(composeSprite(character, { body: 'b' }, 'smile').layers).toEqual(['body.png']);
  });

  it('lets the later Live2D option win a parameter and the model', () => {
    const character = live2d([
      axis('outfit', [option('o1', { model: 'one.model3.json', params: { ParamCheek: 0.2, ParamA: 1 } })]),
      axis('mood', [option('m1', { model: 'two.model3.json', params: { ParamCheek: 0.8 } })]),
    ]);
    expect(composeSprite(character, { outfit: 'o1', mood: 'm1' }, null)).toEqual({
      params: { ParamCheek: 0.8, ParamA: 1 },
      layers: [],
      model: 'two.model3.json',
    });
  });

  it('takes the first model in axis order when no chosen option has one', () => {
    const character = live2d([
      axis('mood', [option('m1', { params: { P: 1 } })]),
      axis('outfit', [option('o1'), option('o2', { model: 'o2.model3.json' }), option('o3', { model: 'o3.model3.json' })]),
    ]);
    expect(composeSprite(character, { mood: 'm1', outfit: 'o1' }, null)).toEqual({ params: { P: 1 }, layers: [], model: 'o2.model3.json' });
  });

  it('reads a Live2D character\'s own entries only', () => {
    const character = live2d([
      axis('a', [option('x', { params: { A: 1 } })]),
      axis('b', [option('x', { params: { B: 1 } })]),
    ]);
    expect(composeSprite(character, { a: 'x', b: '' }, null).params).toEqual({ A: 1 });
  });

  it('never falls back to a model for a composite character', () => {
    expect(composeSprite(composite([axis('a', [option('x', { model: 'm.model3.json' })])]), { a: '' }, null).model).toBeNull();
  });
});
