import { describe, expect, it } from 'vitest';
import { TEST_EMOTE_BASE, emoteSettings } from '../scripts/emote-settings.mjs';

const SITE = 'https://velmora.quenwick.com';
const release = (env, site = SITE) => emoteSettings('production', env, site);

describe('the emote build settings', () => {
  it('a release build without a base of its own takes the emote folder of the site it talks to', () => {
    const themeFolder = '/wp-content/themes/twentytwentytwo/img/emotes';
    expect(release({})).toEqual({ base: `${SITE}${themeFolder}`, names: [] });
    expect(release({ VMQ_EMOTE_BASE: '' }, 'https://studio.example/')).toEqual({ base: `https://studio.example${themeFolder}`, names: [] });
    expect(release({}, 'http://127.0.0.1:47361').base).toBe(`http://127.0.0.1:47361${themeFolder}`);
    expect(release({ VMQ_EMOTES: 'Heart' }).names).toEqual(['Heart']);
  });

  it('refuses a site origin that would load emotes over plain http from elsewhere', () => {
    expect(() => release({}, 'http://velmora.example')).toThrow(/VMQ_EMOTE_BASE/);
  });

  it.each([['test'], ['harness']])('the %s builds use the loopback base, whatever the environment says', (mode) => {
    const settings = emoteSettings(mode, { VMQ_EMOTE_BASE: 'https://cdn.example/emotes', VMQ_EMOTES: 'x1' }, SITE);
    expect(settings.base).toBe(TEST_EMOTE_BASE);
    expect(new URL(settings.base).hostname).toBe('127.0.0.1');
  });

  it.each([
    ['https://velmora.example/wp-content/themes/twentytwentytwo/img/emotes/', 'https://velmora.example/wp-content/themes/twentytwentytwo/img/emotes'],
    ['http://127.0.0.1:8080/emotes', 'http://127.0.0.1:8080/emotes'],
    ['http://localhost/emotes', 'http://localhost/emotes'],
  ])('accepts the base %s', (base, expected) => {
    expect(release({ VMQ_EMOTE_BASE: base }).base).toBe(expected);
  });

  it.each([
    ['plain http elsewhere', 'http://velmora.example/emotes'],
    ['another scheme', 'javascript:alert(1)'],
    ['credentials', 'https://user:pw@velmora.example/emotes'],
    ['a query', 'https://velmora.example/emotes?x=1'],
    ['no address', 'emotes'],
  ])('refuses a base with %s', (_, base) => {
    expect(() => release({ VMQ_EMOTE_BASE: base })).toThrow(/VMQ_EMOTE_BASE/);
  });

  it('sorts the names by character code, capitals first', () => {
    const env = { VMQ_EMOTE_BASE: 'https://velmora.example/e', VMQ_EMOTES: ' hype, Heart,cat_wave\nLUL ' };
    expect(release(env).names).toEqual(['Heart', 'LUL', 'cat_wave', 'hype']);
  });

  it.each([
    ['a hyphen', 'cat-wave'],
    ['one letter', 'x'],
    ['21 letters', 'a'.repeat(21)],
    ['markup', '<b>'],
    ['a name twice', 'Heart,Heart'],
  ])('refuses names with %s', (_, names) => {
    expect(() => release({ VMQ_EMOTE_BASE: 'https://velmora.example/e', VMQ_EMOTES: names })).toThrow(/VMQ_EMOTES/);
  });
});
