// Installed versions against the catalogue: names are compared by their place in
// the game's newest-first list, never by parsing numbers.

export function stripVersionPrefix(text) {
  const trimmed = text.trim();
  return /^[vV][0-9]/.test(trimmed) ? trimmed.slice(1) : trimmed;
}

// The catalogue's name for an installed version text.
export function canonicalVersion(version, names, aliases = {}) {
  if (version === '' || names.includes(version)) return version;
  if (Object.hasOwn(aliases, version)) return aliases[version];
  const trimmed = version.trim();
  if (Object.hasOwn(aliases, trimmed)) return aliases[trimmed];
  const bare = stripVersionPrefix(version);
  return names.find((name) => stripVersionPrefix(name) === bare) ?? version;
}

export function isAtLeast(a, b, names) {
  if (a === b) return true;
  const ia = names.indexOf(a);
  const ib = names.indexOf(b);
  return ia >= 0 && ib >= 0 && ia <= ib;
}

export function deriveStatus({ catalogVersion, versionsNewestFirst, versionAliases, record, installing, paused, playing }) {
  if (playing) return 'playing';
  if (paused) return 'paused';
  if (installing) return 'downloading';
  if (!record) return 'not-installed';
  const installed = canonicalVersion(record.version, versionsNewestFirst, versionAliases);
  if (installed === catalogVersion) return 'installed';
  const ic = versionsNewestFirst.indexOf(catalogVersion);
  const ir = versionsNewestFirst.indexOf(installed);
  return ic < 0 || ir < 0 || ic < ir ? 'update-available' : 'installed';
}
