// The main module: it gives the shell its views, then starts the pages (boot).
import { startPages } from './boot.js';
import { renderCalendar } from './calendar-view.js';
import { renderDownloads } from './downloads-view.js';
import { renderHome } from './home.js';
import { replaceFailedImages } from './image-fallback.js';
import { renderBrowse, renderLibrary } from './library-views.js';
import { renderSettings } from './settings-view.js';
import { openSpritesView } from './sprites-view.js';
import { renderUpdates } from './updates-view.js';
import { viewDrawers } from './views.js';

viewDrawers.set('home', renderHome);
viewDrawers.set('library', renderLibrary);
viewDrawers.set('browse', renderBrowse);
viewDrawers.set('calendar', renderCalendar);
viewDrawers.set('updates', renderUpdates);
viewDrawers.set('downloads', renderDownloads);
viewDrawers.set('settings', renderSettings);
viewDrawers.set('sprites', openSpritesView);

replaceFailedImages(document);
startPages();
