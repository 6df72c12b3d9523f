import { describe, expect, it, vi } from 'vitest';
import { filterAvailable, keyAsset } from '../src/available.js';
import { MANIFEST_VERSION, validateManifest } from '../src/manifest.js';
import { parseCdi3 } from '../src/model-catalog.js';

const option = (id, fields = {}) => ({ id, label: id.toUpperCase(), ...fields });
const axis = (id, options, fields = {}) => ({ id, label: id, type: 'single', options, ...fields });
const character = (id, fields = {}) => ({ id, name: `N${id}`, kind: 'composite', axes: [], expressions: [], ...fields });
const manifest = (fields = {}) => ({
  gameSlug: 'game',
  manifestVersion: 1,
  assets: { archive: null, prefix: 'images/sprites' },
  characters: [character('a')],
  ...fields,
});
// A manifest whose one character has the given fields.
const withCharacter = (fields) => manifest({ characters: [character('a', fields)] });
const withAxis = (axisValue) => withCharacter({ axes: [axisValue] });
const withOption = (optionValue) => withAxis(axis('x', [optionValue]));
const withExpressions = (...expressions) => withCharacter({ expressions });

const c0 = 'characters[0]';
const o0 = 'characters[0].axes[0].options[0]';

describe('validateManifest', () => {
  it.each([
    // Top level.
    ['a minimal manifest', manifest(), []],
    ['version written 1.0 in the JSON', JSON.parse('{"gameSlug":"g","manifestVersion":1.0,"assets":{"archive":"images.rpa","prefix":"p"},"characters":[{"id":"a","name":"A","kind":"live2d","axes":[],"expressions":[]}]}'), []],
    ['an array', [manifest()], ['manifest must be an object']],
    ['null', null, ['manifest must be an object']],
    ['an empty object', {}, ['gameSlug must be a non-empty string', 'unsupported manifest version (expected 1)', 'assets must be an object', 'characters must be a non-empty array']],
    ['version as the text "1"', manifest({ manifestVersion: '1' }), ['unsupported manifest version (expected 1)']],
    ['version 2', manifest({ manifestVersion: 2 }), ['unsupported manifest version (expected 1)']],
    ['assets with a prefix only', manifest({ assets: { prefix: 'p' } }), ['assets.archive must be a string or null']],
    ['an archive that is a number, an empty prefix', manifest({ assets: { archive: 1, prefix: '' } }), ['assets.archive must be a string or null', 'assets.prefix must be a non-empty string']],
    ['assets that are a list', manifest({ assets: [] }), ['assets must be an object']],
    ['no characters', manifest({ characters: [] }), ['characters must be a non-empty array']],
    // Characters.
    ['a character that is not an object', manifest({ characters: ['a'] }), [`${c0} must be an object`]],
    ['a variant of null', withCharacter({ variant: null }), [`${c0}.variant must be a string`]],
    ['no expressions key', manifest({ characters: [{ id: 'a', name: 'A', kind: 'live2d', axes: [] }] }), [`${c0}.expressions must be an array`]],
    [
      'every key of a character wrong, in order',
      manifest({ characters: [{ id: '', name: 5, kind: 'png', variant: 1, idleMotion: 2, defaultExpression: 3, axes: {}, expressions: 'x' }] }),
      [
        `${c0}.id must be a non-empty string`,
        `${c0}.name must be a non-empty string`,
        `${c0}.kind must be "live2d" or "composite"`,
        `${c0}.variant must be a string`,
        `${c0}.idleMotion must be a string`,
        `${c0}.defaultExpression must be a string`,
        `${c0}.axes must be an array`,
        `${c0}.expressions must be an array`,
      ],
    ],
    [
      'a repeated character id, before that character\'s own texts',
      manifest({ characters: [character('a'), character('a', { name: '' })] }),
      ['characters[1] duplicate character id "a"', 'characters[1].name must be a non-empty string'],
    ],
    ['characters without ids are not duplicates', manifest({ characters: [character(''), character('')] }), [`${c0}.id must be a non-empty string`, 'characters[1].id must be a non-empty string']],
    // Axes.
    ['an axis that is not an object', withAxis(null), ['characters[0].axes[0] must be an object']],
    [
      'every key of an axis wrong, in order',
      withAxis({ id: '', label: '', type: 'both', optional: 'yes', defaultOption: 3, options: [] }),
      [
        'characters[0].axes[0].id must be a non-empty string',
        'characters[0].axes[0].label must be a non-empty string',
        'characters[0].axes[0].type must be "single" or "multi"',
        'characters[0].axes[0].optional must be a boolean',
        'characters[0].axes[0].defaultOption must be a string',
      ],
    ],
    ['a default that is none of the options', withAxis(axis('x', [option('y'), option('z')], { defaultOption: 'x' })), [`characters[0].axes[0].defaultOption "x" is not one of this axis's options`]],
    ['options that are not a list, with a default', withAxis(axis('x', 'y', { defaultOption: 'x' })), ['characters[0].axes[0].options must be an array']],
    ['a repeated axis id', withCharacter({ axes: [axis('p', []), axis('p', [])] }), ['characters[0].axes[1] duplicate axis id "p"']],
    ['a multi axis with an optional default', withAxis(axis('x', [option('y')], { type: 'multi', optional: true, defaultOption: 'y' })), []],
    // Options.
    ['an option with params and image', withOption(option('o', { params: { P: 1 }, image: 'o.png' })), [`${o0} sets both params and image; an option is one or the other`]],
    ['an option with params and model', withOption(option('o', { params: { P: 1 }, model: 'm.model3.json' })), []],
    ['a parameter given as text', withOption(option('o', { params: { ParamAngleX: '10', ParamAngleY: 5 } })), [`${o0}.params.ParamAngleX must be a number`]],
    ['params that are a list', withOption(option('o', { params: [1] })), [`${o0}.params must be an object`]],
    [
      'every other key of an option wrong, in order',
      withOption({ id: 'o', label: '', params: {}, image: 'i.png', model: 1, spoiler: 'y', hidden: 0, paramsEdited: 'n' }),
      [
        `${o0}.label must be a non-empty string`,
        `${o0} sets both params and image; an option is one or the other`,
        `${o0}.model must be a string`,
        `${o0}.spoiler must be a boolean`,
        `${o0}.hidden must be a boolean`,
        `${o0}.paramsEdited must be a boolean`,
      ],
    ],
    ['an image that is a number', withOption(option('o', { image: 2 })), [`${o0}.image must be a string`]],
    ['an option that is not an object', withOption(7), [`${o0} must be an object`]],
    ['an option without an id is not checked further', withOption({ label: '', hidden: 'x' }), [`${o0}.id must be a non-empty string`]],
    ['a repeated option id', withAxis(axis('x', [option('o'), option('o')])), ['characters[0].axes[0].options[1] duplicate option id "o"']],
    // Expressions.
    ['an expression without an id or label', withExpressions({}), [`${c0}.expressions[0].id must be a non-empty string`]],
    ['an expression that is not an object', withExpressions('smile'), [`${c0}.expressions[0] must be an object`]],
    ['a repeated expression id', withExpressions(option('e'), option('e')), [`${c0}.expressions[1] duplicate expression id "e"`]],
    [
      'every other key of an expression wrong, in order',
      withExpressions({ id: 'e', label: '', file: 1, image: 2, spoiler: 'y', hidden: 'n' }),
      [
        `${c0}.expressions[0].label must be a non-empty string`,
        `${c0}.expressions[0].file must be a string`,
        `${c0}.expressions[0].image must be a string`,
        `${c0}.expressions[0].spoiler must be a boolean`,
        `${c0}.expressions[0].hidden must be a boolean`,
      ],
    ],
    [
      'within a character: its keys, each axis with its options, then its expressions',
      withCharacter({ name: '', axes: [axis('x', [{ id: 'o' }], { label: '' }), axis('y', [option('p', { hidden: 1 })])], expressions: [{ id: 'e' }] }),
      [
        `${c0}.name must be a non-empty string`,
        'characters[0].axes[0].label must be a non-empty string',
        `${o0}.label must be a non-empty string`,
        'characters[0].axes[1].options[0].hidden must be a boolean',
        `${c0}.expressions[0].label must be a non-empty string`,
      ],
    ],
  ])('%s', (_, value, errors) => {
    const result = validateManifest(value);
    if (errors.length === 0) {
      expect(result).toEqual({ ok: true, manifest: value });
      expect(result.manifest).toBe(value);
    } else {
      expect(result).toEqual({ ok: false, errors });
    }
  });

  it('names version 1', () => {
    expect(MANIFEST_VERSION).toBe(1);
  });
});

describe('keyAsset and filterAvailable', () => {
  const live = (id, options, fields = {}) => character(id, { kind: 'live2d', axes: [axis('outfit', options)], ...fields });

  it.each([
    ['a Live2D character: the first option with a model', live('a', [option('x', { image: 'x.png' }), option('y', { model: 'y.model3.json' })]), 'y.model3.json'],
    ['a Live2D character with images only', live('a', [option('x', { image: 'x.png' })]), null],
    ['a composite character: the first option image across axes', character('a', { axes: [axis('p', [option('q', { params: {} })]), axis('r', [option('s', { image: '' }), option('t', { image: 't.png' })])] }), 't.png'],
    ['a composite character with images on its expressions only', character('a', { axes: [axis('p', [option('q')])], expressions: [option('e'), option('f', { image: 'f.png' })] }), 'f.png'],
    ['a character with no files', character('a'), null],
  ])('%s', (_, value, key) => {
    expect(keyAsset(value)).toBe(key);
  });

  const cast = [
    character('a', { axes: [axis('p', [option('x', { image: 'a.png' })])] }),
    character('b', { axes: [axis('p', [option('x', { image: 'b.png' })])] }),
    live('c', [option('x', { image: 'c.png' })]),
    character('d', { axes: [axis('p', [option('x', { image: 'd.png' })])] }),
  ];

  it('keeps what the probe finds, in manifest order; a rejection and a thrown probe count as missing', async () => {
    const value = manifest({ characters: cast });
    const probe = vi.fn(async (path) => {
      if (path === 'b.png') throw new Error('network');
      return path !== 'd.png';
    });
    const result = await filterAvailable(value, probe);
    expect(result.manifest.characters.map((c) => c.id)).toEqual(['a', 'c']);
    expect(result.dropped).toEqual(['b', 'd']);
    expect(result.manifest.gameSlug).toBe('game');
    expect(value.characters).toHaveLength(4);
    // The character without a key file is never probed.
    expect(probe.mock.calls.map(([path]) => path).sort()).toEqual(['a.png', 'b.png', 'd.png']);
  });

  it('answers the whole manifest when nothing is found', async () => {
    const value = manifest({ characters: [cast[0], cast[1]] });
    const probe = () => {
      throw new Error('no scheme');
    };
    const result = await filterAvailable(value, probe);
    expect(result.manifest).toBe(value);
    expect(result.dropped).toEqual([]);
  });

  it('probes in parallel', async () => {
    const waiting = [];
    const probe = (path) => new Promise((resolve) => waiting.push([path, resolve]));
    const pending = filterAvailable(manifest({ characters: [cast[0], cast[1], cast[3]] }), probe);
    await Promise.resolve();
    await Promise.resolve();
    expect(waiting.map(([path]) => path)).toEqual(['a.png', 'b.png', 'd.png']);
    for (const [, resolve] of waiting) resolve(true);
    await expect(pending).resolves.toMatchObject({ dropped: [] });
  });
});

describe('parseCdi3', () => {
  it('groups parameters in the order of their first parameter, named from the group list', () => {
    const value = {
      Parameters: [
        { Id: 'A', GroupId: 'G1', Name: 'Angle' },
        { Id: 'B', Name: '' },
        { Id: '', GroupId: 'G1' },
        { Id: 'C', GroupId: 'G2' },
        { Id: 'D', GroupId: 'G1', Name: 'Dee' },
        { GroupId: 'G3' },
      ],
      ParameterGroups: [{ Id: 'G1', Name: 'Head' }, { Id: 'G1', Name: 'Face' }, { Id: 'G9', Name: 'Unused' }, { Id: 4 }],
    };
    expect(parseCdi3(value)).toEqual([
      { id: 'G1', label: 'Face', parameters: [{ id: 'A', label: 'Angle' }, { id: 'D', label: 'Dee' }] },
      { id: '', label: 'Ungrouped', parameters: [{ id: 'B', label: 'B' }] },
      { id: 'G2', label: 'G2', parameters: [{ id: 'C', label: 'C' }] },
    ]);
  });

  it('names a group by its id when its name is empty', () => {
    expect(parseCdi3({ Parameters: [{ Id: 'A', GroupId: 'G' }], ParameterGroups: [{ Id: 'G', Name: '' }] })).toEqual([
      { id: 'G', label: 'G', parameters: [{ id: 'A', label: 'A' }] },
    ]);
  });

  it.each([[null], [[]], [{ Parameters: {} }], ['text'], [{}]])('%j gives no groups', (value) => {
    expect(parseCdi3(value)).toEqual([]);
  });
});
