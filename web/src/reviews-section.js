// The controls of the game page's reviews section (reviews-markup.js draws it): its
// filters, the links inside reviews, and the rate form for the version the member
// would review.

import { openExternal } from './bridge.js';
import { shownTitle } from './format.js';
import { openRateModal } from './rate-modal.js';
import { mineFor, reviewVersion } from './reviews-markup.js';
import { ensureHalfStarGradient } from './stars.js';

const ignore = () => {};

export const newReviewFilters = () => ({ version: 'all', perspective: 'all' });

// The section's controls, for the page that draws it to call with each click and
// change inside it, however often it is drawn again. `current()` answers what the
// section shows now: {doc, filters, installedVersion}. A filter changes `filters`
// and calls `rerender`; `afterSave` runs when the rate form saved.
export function reviewsControls(game, current, rerender, afterSave) {
  ensureHalfStarGradient();
  const inSection = (target, selector) => target.closest(`.detail-reviews ${selector}`);
  function onClick(event) {
    // Links open in the user's browser, never in the launcher's window.
    const link = inSection(event.target, '.rev-text a[href]');
    if (link) {
      event.preventDefault();
      openExternal(link.getAttribute('href')).catch(ignore);
      return;
    }
    if (!inSection(event.target, '.rev-rate')) return;
    const { doc, installedVersion } = current();
    const version = reviewVersion(game, installedVersion);
    const existing = mineFor(doc, version);
    let displayVersion = version;
    if (existing?.displayVersion) displayVersion = existing.displayVersion;
    else if (version === game.version) displayVersion = game.displayVersion || game.version;
    openRateModal({
      title: shownTitle(game.title),
      displayVersion,
      slug: game.slug,
      version,
      banner: game.banner || game.cover,
      existing,
      dismissLabel: 'Cancel',
      onSaved: afterSave,
    });
  }
  function onChange(event) {
    for (const [selector, field] of [
      ['.rev-fver', 'version'],
      ['.rev-fpersp', 'perspective'],
    ]) {
      if (!event.target.matches(`.detail-reviews ${selector}`)) continue;
      current().filters[field] = event.target.value;
      rerender();
    }
  }
  return { onClick, onChange };
}
