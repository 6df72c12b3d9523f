// The small cover pictures of the list views. A game without a usable cover gets
// the gradient of its slug's hue that the cards use too.

import { slugHue } from './slug-hue.js';
import { cssUrl } from './css-url.js';

function fallbackGradient(slug) {
  const hue = slugHue(slug);
  return `linear-gradient(160deg, hsl(${hue},40%,20%) 0%, hsl(${hue},55%,9%) 100%)`;
}

// The value of a style attribute painting the game's cover.
export function thumbStyle(game) {
  const cover = cssUrl(game.cover);
  if (cover) return `background-image: url('${cover}');`;
  return `background: ${fallbackGradient(game.slug)};`;
}
