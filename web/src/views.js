// The views the shell draws, by id. The main module fills it; the shell leaves the
// main area empty for a view that has no drawer.

// View id -> its drawing function, called with the arguments its navigation entry names.
export const viewDrawers = new Map();
