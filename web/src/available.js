// Which characters of a valid sprite manifest the installed copy of a game can
// draw: each is judged by one key file, probed by the caller. Loaded on demand by
// the sprite view.

const nonEmpty = (value) => typeof value === 'string' && value.length > 0;

// The one file whose presence shows that the character can be drawn, or null.
export function keyAsset(character) {
  const key = character.kind === 'live2d' ? 'model' : 'image';
  for (const axis of character.axes) {
    const option = axis.options.find((o) => nonEmpty(o[key]));
    if (option) return option[key];
  }
  if (character.kind !== 'composite') return null;
  return character.expressions.find((e) => nonEmpty(e.image))?.image ?? null;
}

// Keeps the characters whose key file the probe finds. When none is found the whole
// manifest stays, so a game whose files cannot be checked still shows its cast.
export async function filterAvailable(manifest, probe) {
  const found = await Promise.all(
    manifest.characters.map((character) => {
      const asset = keyAsset(character);
      if (asset === null) return true;
      return Promise.resolve()
        .then(() => probe(asset))
        .then(
          (answer) => answer === true,
          () => false,
        );
    }),
  );
  const kept = manifest.characters.filter((_, i) => found[i]);
  if (kept.length === 0) return { manifest, dropped: [] };
  const dropped = manifest.characters.filter((_, i) => !found[i]).map((character) => character.id);
  return { manifest: { ...manifest, characters: kept }, dropped };
}
