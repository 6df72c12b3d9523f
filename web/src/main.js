// The main module. Views build on the bridge, the primitives, the overlays and the
// store; its names stay exported for the modules that are loaded on demand.
export * from './bridge.js';
export * from './dom.js';
export * from './format.js';
export * from './install-location.js';
export * from './overlays.js';
export * from './preferences.js';
export * from './progress.js';
export * from './queue.js';
export * from './store.js';
export * from './versions.js';
