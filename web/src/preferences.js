// The member's preferences in the web view's local storage. The library preferences
// outlive a storage that cannot be read or written (a copy per member in memory);
// the other settings let a storage error reach their caller.

export function ratePromptEnabled() {
  return localStorage.getItem('vmq_rate_on_close') !== '0';
}

export function setRatePrompt(on) {
  localStorage.setItem('vmq_rate_on_close', on ? '1' : '0');
}

export function hideSpoilers() {
  return localStorage.getItem('vmq_hide_spoilers') === '1';
}

export function setHideSpoilers(on) {
  localStorage.setItem('vmq_hide_spoilers', on ? '1' : '0');
}

export function spriteGameSlug() {
  return localStorage.getItem('vmq.sprites.game') ?? '';
}

export function setSpriteGameSlug(slug) {
  if (slug) localStorage.setItem('vmq.sprites.game', slug);
  else localStorage.removeItem('vmq.sprites.game');
}

export const rateSkipKey = (slug, version) => `vmq_rateskip:${slug}@${version}`;

export function isRateSkipped(slug, version) {
  return localStorage.getItem(rateSkipKey(slug, version)) === '1';
}

export function setRateSkipped(slug, version) {
  localStorage.setItem(rateSkipKey(slug, version), '1');
}

// Library preferences: {favourites: [slug], lastPlayed: {slug: ms since the epoch}}.

const libraryKey = (userId) => `vmq.library.${userId}`;
const inMemory = new Map();
const memoryOnly = new Set();

const emptyPrefs = () => ({ favourites: [], lastPlayed: {} });
const copyPrefs = (prefs) => ({ favourites: [...prefs.favourites], lastPlayed: { ...prefs.lastPlayed } });
const memoryCopy = (userId) => (inMemory.has(userId) ? copyPrefs(inMemory.get(userId)) : emptyPrefs());

function validPrefs(value) {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { favourites, lastPlayed } = value;
  if (!Array.isArray(favourites) || !favourites.every((slug) => typeof slug === 'string')) return null;
  if (typeof lastPlayed !== 'object' || lastPlayed === null || Array.isArray(lastPlayed)) return null;
  const times = Object.values(lastPlayed);
  if (!times.every((t) => typeof t === 'number' && Number.isFinite(t) && t >= 0)) return null;
  return { favourites: [...new Set(favourites)], lastPlayed: { ...lastPlayed } };
}

export function loadLibraryPrefs(userId) {
  if (memoryOnly.has(userId)) return memoryCopy(userId);
  let stored;
  try {
    const text = localStorage.getItem(libraryKey(userId));
    if (text === null) return emptyPrefs();
    stored = JSON.parse(text);
  } catch {
    return memoryCopy(userId);
  }
  return validPrefs(stored) ?? emptyPrefs();
}

export function saveLibraryPrefs(userId, prefs) {
  inMemory.set(userId, copyPrefs(prefs));
  try {
    localStorage.setItem(libraryKey(userId), JSON.stringify({ favourites: prefs.favourites, lastPlayed: prefs.lastPlayed }));
    memoryOnly.delete(userId);
  } catch {
    memoryOnly.add(userId);
  }
}

export function toggleFavouritePref(userId, slug) {
  const prefs = loadLibraryPrefs(userId);
  const at = prefs.favourites.indexOf(slug);
  if (at >= 0) prefs.favourites.splice(at, 1);
  else prefs.favourites.push(slug);
  saveLibraryPrefs(userId, prefs);
  return prefs;
}

export function recordLastPlayed(userId, slug, time) {
  const prefs = loadLibraryPrefs(userId);
  prefs.lastPlayed[slug] = time;
  saveLibraryPrefs(userId, prefs);
}
