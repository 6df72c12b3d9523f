// The test-only start page: the pages' main module over the stand-in back end, with
// the modules the browser tests drive in reach (window.vmq and window.standIn).
import { bindCards, cardHtml, progressUpdater } from '../../src/cards.js';
import { withData } from '../../src/dom.js';
import { renderHome } from '../../src/home.js';
import { html } from '../../src/html.js';
import { renderBrowse, renderLibrary } from '../../src/library-views.js';
import '../../src/main.js';
import { confirmDialog, openLightbox, openModal, showNotice } from '../../src/overlays.js';
import { openSaveBackups } from '../../src/save-backups.js';
import { navigateTo } from '../../src/shell.js';
import { store } from '../../src/store.js';
import { leaveView, onViewCleanup } from '../../src/view-life.js';
import { viewDrawers } from '../../src/views.js';
import { seed } from '../support/seed.js';
import { standIn } from '../support/stand-in.js';

window.vmq = {
  bindCards,
  cardHtml,
  confirmDialog,
  html,
  leaveView,
  navigateTo,
  onViewCleanup,
  openLightbox,
  openModal,
  openSaveBackups,
  progressUpdater,
  renderBrowse,
  renderHome,
  renderLibrary,
  showNotice,
  store,
  viewDrawers,
  withData,
};
window.standIn = standIn;
// Game states put into the pages' store the way the flows leave them.
window.seed = (slug, state, platform) => seed(store, slug, state, platform);
document.documentElement.dataset.harness = 'ready';
