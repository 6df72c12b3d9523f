// The main module. It starts the pages (boot) and keeps every shared name exported
// for the modules that are loaded on demand. Views plug into the shell and boot
// through views.js.
import { startPages } from './boot.js';
import { renderCalendar } from './calendar-view.js';
import { renderDownloads } from './downloads-view.js';
import { renderGamePage } from './game-page.js';
import { renderHome } from './home.js';
import { replaceFailedImages } from './image-fallback.js';
import { checkLauncherUpdate } from './launcher-update.js';
import { renderBrowse, renderLibrary } from './library-views.js';
import { bindRateOnExit } from './rate-on-exit.js';
import { openSaveBackups } from './save-backups.js';
import { renderSettings } from './settings-view.js';
import { openSpritesView } from './sprites-view.js';
import { ensureHalfStarGradient } from './stars.js';
import { renderUpdates } from './updates-view.js';
import { pagePieces, viewDrawers } from './views.js';

export * from './bridge.js';
export * from './calendar-labels.js';
export * from './cards.js';
export * from './css-url.js';
export * from './dom.js';
export * from './format.js';
export * from './install-location.js';
export * from './overlays.js';
export * from './preferences.js';
export * from './progress.js';
export * from './queue.js';
export * from './shell.js';
export * from './store.js';
export * from './upgrade-url.js';
export * from './versions.js';
export * from './view-life.js';
export * from './views.js';
export { renderBootError } from './boot.js';
export { startNavigation } from './navigation.js';
export * from './downloads-view.js';
export * from './launcher-update.js';
export * from './save-backups.js';
export * from './settings-view.js';
export * from './updates-view.js';

// The manage views, the save backup panel and the launcher's own update.
viewDrawers.set('updates', renderUpdates);
viewDrawers.set('downloads', renderDownloads);
viewDrawers.set('settings', renderSettings);
pagePieces.saveBackups = openSaveBackups;
pagePieces.launcherUpdateCheck = checkLauncherUpdate;

// The catalogue views, the game page and the rate prompt.
export * from './calendar-view.js';
export * from './emotes.js';
export * from './filters.js';
export * from './game-page.js';
export * from './home.js';
export * from './home-selections.js';
export * from './library-views.js';
export * from './rate-modal.js';
export * from './rate-on-exit.js';
export * from './review-text.js';
export * from './reviews-section.js';
export * from './stars.js';
export * from './time-limit.js';

viewDrawers.set('home', renderHome);
viewDrawers.set('library', renderLibrary);
viewDrawers.set('browse', renderBrowse);
viewDrawers.set('calendar', renderCalendar);
pagePieces.gamePage = renderGamePage;
pagePieces.rateOnExit = () => {
  ensureHalfStarGradient();
  bindRateOnExit();
};

// The sprite viewer and its composition.
export * from './sprites.js';
export * from './sprites-view.js';

viewDrawers.set('sprites', openSpritesView);

replaceFailedImages(document);
startPages();
