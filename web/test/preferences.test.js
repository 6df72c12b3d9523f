import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  hideSpoilers,
  isRateSkipped,
  loadLibraryPrefs,
  ratePromptEnabled,
  recordLastPlayed,
  saveLibraryPrefs,
  setHideSpoilers,
  setRatePrompt,
  setRateSkipped,
  setSpriteGameSlug,
  spriteGameSlug,
  toggleFavouritePref,
} from '../src/preferences.js';

// Each test uses user ids of its own: the in-memory copies live as long as the module.
let nextUser = 100;
const newUser = () => ++nextUser;

// A storage whose reads or writes throw, as a web view's storage can; `failing`
// switches take effect at once.
const failing = { reads: false, writes: false };
function quotaError() {
  throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
}
const realStorage = localStorage;
const flakyStorage = {
  getItem: (key) => (failing.reads ? quotaError() : realStorage.getItem(key)),
  setItem: (key, value) => (failing.writes ? quotaError() : realStorage.setItem(key, value)),
  removeItem: (key) => (failing.writes ? quotaError() : realStorage.removeItem(key)),
};

function storageFails(what) {
  failing.reads = what.includes('getItem');
  failing.writes = what.includes('setItem');
}

beforeEach(() => {
  realStorage.clear();
  storageFails([]);
  vi.stubGlobal('localStorage', flakyStorage);
});
afterEach(() => vi.unstubAllGlobals());

describe('settings', () => {
  it.each([
    ['vmq_rate_on_close', null, ratePromptEnabled, true],
    ['vmq_rate_on_close', '0', ratePromptEnabled, false],
    ['vmq_rate_on_close', 'no', ratePromptEnabled, true],
    ['vmq_hide_spoilers', null, hideSpoilers, false],
    ['vmq_hide_spoilers', '1', hideSpoilers, true],
    ['vmq_hide_spoilers', 'true', hideSpoilers, false],
    ['vmq.sprites.game', null, spriteGameSlug, ''],
    ['vmq.sprites.game', 'eve', spriteGameSlug, 'eve'],
  ])('%s stored as %j reads %j', (key, stored, read, expected) => {
    if (stored !== null) localStorage.setItem(key, stored);
    expect(read()).toBe(expected);
  });

  it('writes what the readers read back', () => {
    setRatePrompt(false);
    setHideSpoilers(true);
    setSpriteGameSlug('eve');
    setRateSkipped('eve', '1.2');
    expect(localStorage.getItem('vmq_rate_on_close')).toBe('0');
    expect(localStorage.getItem('vmq_hide_spoilers')).toBe('1');
    expect(localStorage.getItem('vmq_rateskip:eve@1.2')).toBe('1');
    expect([ratePromptEnabled(), hideSpoilers(), spriteGameSlug()]).toEqual([false, true, 'eve']);
    expect([isRateSkipped('eve', '1.2'), isRateSkipped('eve', '1.3')]).toEqual([true, false]);
    setSpriteGameSlug('');
    expect(localStorage.getItem('vmq.sprites.game')).toBeNull();
  });

  it('lets a storage error reach the caller', () => {
    storageFails(['getItem', 'setItem']);
    expect(() => hideSpoilers()).toThrow(/quota/);
    expect(() => setRatePrompt(true)).toThrow(/quota/);
  });
});

describe('library preferences', () => {
  it.each([
    ['not JSON', '{'],
    ['not an object', '[1]'],
    ['null', 'null'],
    ['no favourites', '{"lastPlayed":{}}'],
    ['favourites with a number', '{"favourites":["a",1],"lastPlayed":{}}'],
    ['lastPlayed as a list', '{"favourites":[],"lastPlayed":[]}'],
    ['a negative time', '{"favourites":[],"lastPlayed":{"a":-1}}'],
    ['a time as text', '{"favourites":[],"lastPlayed":{"a":"5"}}'],
    ['a time as a list', '{"favourites":[],"lastPlayed":{"a":[5]}}'],
  ])('a stored value with %s reads as empty', (_, text) => {
    const user = newUser();
    localStorage.setItem(`vmq.library.${user}`, text);
    expect(loadLibraryPrefs(user)).toEqual({ favourites: [], lastPlayed: {} });
  });

  it('reads a valid value with repeats dropped, first kept', () => {
    const user = newUser();
    localStorage.setItem(`vmq.library.${user}`, '{"favourites":["b","a","b"],"lastPlayed":{"a":0,"b":1.5}}');
    expect(loadLibraryPrefs(user)).toEqual({ favourites: ['b', 'a'], lastPlayed: { a: 0, b: 1.5 } });
  });

  it('moves a favourite toggled off and on again to the end, and stores keys in order', () => {
    const user = newUser();
    toggleFavouritePref(user, 'a');
    toggleFavouritePref(user, 'b');
    toggleFavouritePref(user, 'a');
    expect(toggleFavouritePref(user, 'a').favourites).toEqual(['b', 'a']);
    recordLastPlayed(user, 'b', 1234);
    expect(localStorage.getItem(`vmq.library.${user}`)).toBe('{"favourites":["b","a"],"lastPlayed":{"b":1234}}');
  });

  it('keeps members apart', () => {
    const [one, two] = [newUser(), newUser()];
    toggleFavouritePref(one, 'a');
    expect(loadLibraryPrefs(two).favourites).toEqual([]);
  });

  it('lives in memory after a failed write until a write succeeds', () => {
    const user = newUser();
    toggleFavouritePref(user, 'a');
    storageFails(['setItem']);
    toggleFavouritePref(user, 'b');
    recordLastPlayed(user, 'b', 7);
    // The stored copy is stale; the member's memory copy is what counts now.
    expect(JSON.parse(localStorage.getItem(`vmq.library.${user}`)).favourites).toEqual(['a']);
    expect(loadLibraryPrefs(user)).toEqual({ favourites: ['a', 'b'], lastPlayed: { b: 7 } });
    storageFails([]);
    toggleFavouritePref(user, 'c');
    expect(JSON.parse(localStorage.getItem(`vmq.library.${user}`)).favourites).toEqual(['a', 'b', 'c']);
    localStorage.setItem(`vmq.library.${user}`, '{"favourites":["z"],"lastPlayed":{}}');
    expect(loadLibraryPrefs(user).favourites).toEqual(['z']);
  });

  it('answers the memory copy, else empty preferences, when reading throws', () => {
    const [known, unknown] = [newUser(), newUser()];
    toggleFavouritePref(known, 'a');
    storageFails(['getItem', 'setItem']);
    expect(loadLibraryPrefs(known).favourites).toEqual(['a']);
    expect(loadLibraryPrefs(unknown)).toEqual({ favourites: [], lastPlayed: {} });
    expect(toggleFavouritePref(unknown, 'x').favourites).toEqual(['x']);
    expect(loadLibraryPrefs(unknown).favourites).toEqual(['x']);
  });

  it('hands out copies: changing an answer changes nothing stored', () => {
    const user = newUser();
    saveLibraryPrefs(user, { favourites: ['a'], lastPlayed: {} });
    loadLibraryPrefs(user).favourites.push('b');
    expect(loadLibraryPrefs(user).favourites).toEqual(['a']);
  });
});
