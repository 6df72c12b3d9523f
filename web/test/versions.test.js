import { describe, expect, it } from 'vitest';
import { canonicalVersion, deriveStatus, isAtLeast, stripVersionPrefix } from '../src/versions.js';

const NAMES = ['1.2.0', '1.1.0', 'v1.0', 'beta'];

describe('stripVersionPrefix', () => {
  it.each([
    ['v1.2', '1.2'],
    ['V1.2', '1.2'],
    ['  v1.2 ', '1.2'],
    ['version2', 'version2'],
    ['v', 'v'],
    ['vx1', 'vx1'],
    ['1.2', '1.2'],
  ])('%j gives %j', (text, expected) => {
    expect(stripVersionPrefix(text)).toBe(expected);
  });
});

describe('canonicalVersion', () => {
  it.each([
    ['empty stays empty', '', NAMES, { '': '1.2.0' }, ''],
    ['an exact name wins over an alias', '1.1.0', NAMES, { '1.1.0': 'beta' }, '1.1.0'],
    ['an alias, even to a name not listed', 'gold', NAMES, { gold: '9.9' }, '9.9'],
    ['the exact alias key wins over the trimmed one', ' gold ', NAMES, { ' gold ': 'beta', gold: '1.1.0' }, 'beta'],
    ['the trimmed alias key', ' gold ', NAMES, { gold: '1.1.0' }, '1.1.0'],
    ['a v prefix on the installed side', 'v1.1.0', NAMES, {}, '1.1.0'],
    ['a capital V and blanks', ' V1.2.0 ', NAMES, {}, '1.2.0'],
    ['a v prefix on the catalogue side', '1.0', NAMES, {}, 'v1.0'],
    ['a v before a letter is not stripped', 'vbeta', NAMES, {}, 'vbeta'],
    ['unknown stays as it is', '0.9', NAMES, {}, '0.9'],
    ['aliases default to none', 'v1.2.0', NAMES, undefined, '1.2.0'],
    ['an inherited name is no alias', 'constructor', NAMES, {}, 'constructor'],
  ])('%s', (_, version, names, aliases, expected) => {
    expect(canonicalVersion(version, names, aliases)).toBe(expected);
  });
});

describe('isAtLeast', () => {
  it.each([
    ['the same version, even with no list', '1.0', '1.0', [], true],
    ['newer in the list', '1.2.0', '1.1.0', NAMES, true],
    ['older in the list', '1.1.0', '1.2.0', NAMES, false],
    ['empty against a version', '', '1.1.0', NAMES, false],
    ['one side not listed', '2.0', '1.1.0', NAMES, false],
    ['no mapping is applied', 'v1.1.0', '1.1.0', NAMES, false],
  ])('%s', (_, a, b, names, expected) => {
    expect(isAtLeast(a, b, names)).toBe(expected);
  });
});

describe('deriveStatus', () => {
  const base = {
    catalogVersion: '1.2.0',
    versionsNewestFirst: ['1.3.0-rc', '1.2.0', '1.1.0'],
    versionAliases: { 'Final Cut': '1.1.0' },
    record: undefined,
    installing: false,
    paused: false,
    playing: false,
  };
  it.each([
    ['playing wins over everything', { playing: true, paused: true, installing: true, record: { version: '1.1.0' } }, 'playing'],
    ['paused wins over installing', { paused: true, installing: true }, 'paused'],
    ['installing', { installing: true, record: { version: '1.2.0' } }, 'downloading'],
    ['no record', {}, 'not-installed'],
    ['the catalogue version', { record: { version: '1.2.0' } }, 'installed'],
    ['the catalogue version with a V and blanks', { record: { version: ' V1.2.0 ' } }, 'installed'],
    ['an older version', { record: { version: 'v1.1.0' } }, 'update-available'],
    ['an older version by alias', { record: { version: 'Final Cut' } }, 'update-available'],
    ['a version listed as newer than the catalogue', { record: { version: '1.3.0-rc' } }, 'installed'],
    ['a version not in the list', { record: { version: '0.9' } }, 'update-available'],
    ['an empty version', { record: { version: '' } }, 'update-available'],
    ['a catalogue version not in the list', { catalogVersion: '2.0', record: { version: '1.2.0' } }, 'update-available'],
    ['no catalogue entry at all', { catalogVersion: '', versionsNewestFirst: [], versionAliases: {}, record: { version: '1.0' } }, 'update-available'],
  ])('%s', (_, change, expected) => {
    expect(deriveStatus({ ...base, ...change })).toBe(expected);
  });
});
