// The main module. It starts the pages (boot) and keeps every shared name exported
// for the modules that are loaded on demand. Views plug into the shell and boot
// through views.js.
import { startPages } from './boot.js';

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

startPages();
