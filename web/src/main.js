// The main module. Views build on the bridge; its names stay exported for the
// modules that are loaded on demand.
export * from './bridge.js';
