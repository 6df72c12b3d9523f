// The back end's rule for a game's slug: it names the game's folders and files only
// when it is not empty and holds nothing but the letters a-z, the digits 0-9 and
// "-". The back end refuses any other slug; the pages never build a folder from one,
// and say why such a game cannot be installed.

import { clipText } from './format.js';

export const isValidSlug = (slug) => typeof slug === 'string' && /^[a-z0-9-]+$/.test(slug);

const SHOWN_SLUG_MAX = 60;

export function invalidSlugText(slug) {
  return (
    `This game can't be installed: the site names it "${clipText(String(slug), SHOWN_SLUG_MAX)}", ` +
    'and a game\'s folder name may hold only the letters a-z, the digits 0-9 and "-".'
  );
}
