// An update that started and did not finish leaves the game's folder between two
// versions, and the back end will not start the game until the update is resumed or
// the files verify whole. The game page, the cards and the home hero show that as
// its own state, with resuming the update as the main action.

export const RESUME_UPDATE_LABEL = '⬆ Resume update';

// `state`: the store's state of a game.
export const resumesUpdate = (state) =>
  state.unfinishedUpdate !== undefined && (state.status === 'installed' || state.status === 'update-available');

export const unfinishedUpdateText = (state) =>
  state.unfinishedUpdate ? `Update to v${state.unfinishedUpdate} did not finish` : 'Update did not finish';
