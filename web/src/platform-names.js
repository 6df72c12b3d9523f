// The names the pages give the catalogue's platforms.

const NAMES = { pc: 'PC', mac: 'Mac', android: 'Android' };

export function platformName(platform) {
  return NAMES[platform] ?? String(platform).toUpperCase();
}
