// A game's slug is any text the site gives it. It becomes the name of a folder
// (the install folder is {root}/{slug}/{platform}) only when it is one plain folder
// name: not empty, not "." or "..", without "/", "\" or a control character, and at
// most 255 bytes. The back end refuses to install any other slug; the pages build no
// folder from one, still show, review and play the game where it is installed, and
// say why it cannot be installed.

import { clipText } from './format.js';

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/g;
const LONGEST_NAME_BYTES = 255;
const encoder = new TextEncoder();

export function isFolderSlug(slug) {
  return (
    typeof slug === 'string' &&
    slug !== '' &&
    slug !== '.' &&
    slug !== '..' &&
    !slug.includes('/') &&
    !slug.includes('\\') &&
    !CONTROL.test(slug) &&
    encoder.encode(slug).length <= LONGEST_NAME_BYTES
  );
}

const SHOWN_SLUG_MAX = 60;

export function unfolderableSlugText(slug) {
  const shown = clipText(String(slug).replace(CONTROLS, '\ufffd'), SHOWN_SLUG_MAX);
  return (
    `This game can't be installed: the site names it "${shown}", which cannot be the name of a folder ` +
    '(it is empty, "." or "..", longer than 255 bytes, or holds "/", "\\" or a control character).'
  );
}
