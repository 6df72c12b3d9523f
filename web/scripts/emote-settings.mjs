// The review emotes are build settings: VMQ_EMOTES lists the site's emote names for
// the picker (separated by commas or white space) and VMQ_EMOTE_BASE is the address
// their pictures are loaded from ({base}/{name}.png). Without a base of its own a
// build takes the emote folder of the site's theme; without names it offers no
// picker, while reviews still show every :name: as a picture. Test builds use a
// loopback base.

const NAME = /^[A-Za-z0-9_]{2,20}$/;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

export const TEST_EMOTE_BASE = 'http://127.0.0.1:9/emotes';
export const TEST_EMOTES = ['Blush', 'Heart', 'LUL', 'cat_wave', 'hype'];
// Where the site's theme keeps the emote pictures, below the site origin.
export const EMOTE_PATH = '/wp-content/themes/twentytwentytwo/img/emotes';

// https anywhere, plain http only on loopback; no credentials, query or fragment.
function checkedBase(text) {
  const base = text.replace(/\/+$/, '');
  let url;
  try {
    url = new URL(base);
  } catch {
    throw new Error(`VMQ_EMOTE_BASE is not an address: ${text}`);
  }
  const secure = url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname));
  if (!secure || url.username || url.password || url.search || url.hash) {
    throw new Error(`VMQ_EMOTE_BASE must be an https address (http only on loopback): ${text}`);
  }
  return base;
}

function checkedNames(text) {
  const names = text.split(/[\s,]+/).filter(Boolean);
  const bad = names.filter((name) => !NAME.test(name));
  if (bad.length > 0) throw new Error(`VMQ_EMOTES holds names that are not 2 to 20 letters, digits or _: ${bad.join(' ')}`);
  if (new Set(names).size !== names.length) throw new Error('VMQ_EMOTES names an emote twice');
  // Sorted by character code, so names with capital initials come first.
  return names.sort();
}

// {base, names} for a build mode; `siteOrigin` is the site the build talks to.
export function emoteSettings(mode, env, siteOrigin) {
  if (mode === 'test' || mode === 'harness') return { base: TEST_EMOTE_BASE, names: [...TEST_EMOTES] };
  const base = checkedBase(env.VMQ_EMOTE_BASE || `${siteOrigin.replace(/\/+$/, '')}${EMOTE_PATH}`);
  return { base, names: checkedNames(env.VMQ_EMOTES ?? '') };
}
