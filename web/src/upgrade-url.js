// Where a member raises their tier: the membership platform they came from, else
// the download hub of the maker's site. The build sets the site's origin.

const PATREON_PAGE = 'https://www.patreon.com/velmora';
const SUBSCRIBESTAR_PAGE = 'https://subscribestar.adult/velmora';

export function upgradeUrl(source) {
  if (source === 'patreon') return PATREON_PAGE;
  if (source === 'subscribestar') return SUBSCRIBESTAR_PAGE;
  return `${__VMQ_SITE_ORIGIN__}/#download-hub`;
}
