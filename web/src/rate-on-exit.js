// The rate prompt after a launched game exits: the rate form for the installed
// version, unless the member switched the prompt off, declined it for that version,
// or already reviewed it.

import { getReviews, onGameExited } from './bridge.js';
import { shownTitle } from './format.js';
import { isRateSkipped, ratePromptEnabled, setRateSkipped } from './preferences.js';
import { openRateModal } from './rate-modal.js';
import { store } from './store.js';
import { withTimeLimit } from './time-limit.js';

const ignore = () => {};
let bound = false;

export function shouldOfferRating(mine, version, promptEnabled, skipped) {
  if (!promptEnabled || skipped) return false;
  return !(mine ?? []).some((review) => review.version === version);
}

async function offerRating({ slug, platform }) {
  if (store.isOffline()) return;
  const version = store.installedVersionOn(slug, platform);
  if (!version) return;
  if (!shouldOfferRating([], version, ratePromptEnabled(), isRateSkipped(slug, version))) return;
  const game = store.catalogGame(slug);
  if (!game) return;
  let doc;
  try {
    doc = await withTimeLimit(getReviews(slug));
  } catch {
    return;
  }
  // The settings may have changed while the reviews were on their way.
  if (!shouldOfferRating(doc.mine, version, ratePromptEnabled(), isRateSkipped(slug, version))) return;
  openRateModal({
    title: shownTitle(game.title),
    displayVersion: game.displayVersion || version,
    slug,
    version,
    banner: game.banner || game.cover,
    existing: null,
    dismissLabel: 'Not now',
    onDismiss: () => setRateSkipped(slug, version),
  });
}

// Once per page: the listener lives as long as the page.
export function bindRateOnExit() {
  if (bound) return;
  bound = true;
  onGameExited((payload) => {
    offerRating(payload).catch(ignore);
  }).catch(() => {
    bound = false;
  });
}
