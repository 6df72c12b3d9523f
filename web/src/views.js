// What the view modules contribute to the shell and to boot. The main module
// plugs in each piece as its module exists; the shell leaves the main area empty
// for a view that has no drawer yet, and boot leaves out a step that is missing.

// View id -> its drawing function, called with the arguments its navigation entry names.
export const viewDrawers = new Map();

export const pagePieces = {
  // (container, game, games, me, ctx, origin): the game page opened from a card.
  gamePage: null,
  // ({ silent }): the launcher's own update check.
  launcherUpdateCheck: null,
  // (): the rate prompt after a game's exit, and the shared star gradient.
  rateOnExit: null,
  // (slug, platform, title): the save backup panel.
  saveBackups: null,
};
