// The game page's controller: one catalogue game, drawn by game-page-markup.js
// from the game record, the store's state of the game on the current platform and
// its gating, read afresh for every drawing; the page owns what it loads itself (the
// launch targets and the reviews) and every action of its controls.

import {
  errorText,
  getLaunchTargets,
  getReviews,
  openExternal,
  openFolderDialog,
  revealInFolder,
} from './bridge.js';
import { announce } from './announcer.js';
import { cachedCalendar, nextUpcoming } from './calendar-labels.js';
import { withData } from './dom.js';
import { priceLabel, shownTitle } from './format.js';
import { focusBack, redrawKeepingFocus } from './focus-return.js';
import { gamePageHtml, heroProgressText, patchNotesHtml } from './game-page-markup.js';
import { isFolderSlug, unfolderableSlugText } from './game-slug.js';
import { cancelAfterAsking } from './install-cancel.js';
import { defaultInstallDir } from './install-location.js';
import { launchFailed } from './launch-failure.js';
import { confirmDialog, openLightbox, openModal, showNotice } from './overlays.js';
import { amountText, progressPercent } from './progress.js';
import { progressUpdater } from './progress-updater.js';
import { newReviewFilters, reviewsControls } from './reviews-section.js';
import { openSaveBackups } from './save-backups.js';
import { navigateTo } from './shell.js';
import { gateInfo, store } from './store.js';
import { withTimeLimit } from './time-limit.js';
import { RESUME_UPDATE_LABEL, resumesUpdate } from './unfinished-update.js';
import { upgradeUrl } from './upgrade-url.js';
import { isAtLeast } from './versions.js';
import { isCurrentView, leaveView, onViewCleanup, viewGeneration } from './view-life.js';

const ignore = () => {};

const PLATFORM_BUTTONS = [
  ['pc', 'PC'],
  ['mac', 'Mac'],
  ['android', 'Android'],
];

const OFFLINE_REPAIR_TITLE = 'Reconnect to download repairs or updates.';
const OFFLINE_UNFINISHED_TEXT =
  "This game's update did not finish, and resuming it needs the connection: reconnect to resume it. " +
  'Verify files checks the files on this device now; when they are whole, the game plays again.';

const isInstalled = (status) => status === 'installed' || status === 'update-available';

// A game file that is not this system's launcher is shown in its folder instead.
export function revealInsteadOfPlay(game, ctx) {
  const platform = store.getPlatform();
  if (platform === 'android') return false;
  return game.distribution === 'file' || platform !== ctx.osFamily;
}

// What the main action buttons read for the game's state now.
export function primaryLabel(game, state, gate, ctx) {
  if (gate.locked) return `⬆ Upgrade to ${priceLabel(gate.unlockTier)}`;
  switch (state.status) {
    case 'playing':
      return '■ Stop';
    case 'downloading':
      return 'Installing…';
    case 'queued':
      return 'Queued';
    case 'installed':
    case 'update-available':
      if (resumesUpdate(state)) return RESUME_UPDATE_LABEL;
      return revealInsteadOfPlay(game, ctx) ? '📂 Reveal in folder' : '▶ Play';
    case 'paused':
      return '▶ Resume';
    default:
      return `⬇ Install v${game.version}`;
  }
}

function revealInstallFolder(slug) {
  const path = store.get(slug).installPath;
  if (!path) return;
  revealInFolder(path).catch((err) => showNotice("Couldn't open folder", errorText(err)));
}

// Decided from the state at the moment of the click.
export function runPrimaryAction(game, me, ctx) {
  const state = store.get(game.slug);
  if (gateInfo(game, state).locked) {
    openExternal(upgradeUrl(me?.source)).catch(ignore);
    return;
  }
  switch (state.status) {
    case 'playing':
      store.stop(game.slug);
      break;
    case 'downloading':
    case 'queued':
      cancelAfterAsking(game.slug);
      break;
    case 'installed':
    case 'update-available':
      if (resumesUpdate(state)) store.enqueue(game.slug);
      else if (revealInsteadOfPlay(game, ctx)) revealInstallFolder(game.slug);
      else store.launch(game.slug).catch((err) => launchFailed(game, errorText(err)));
      break;
    default:
      store.enqueue(game.slug);
  }
}

// What the page draws now, read from the record, the store, the gating and what the
// page loaded (`page`).
function derive(game, ctx, page) {
  const state = store.get(game.slug);
  const gate = gateInfo(game, state);
  const installedVersion = state.installedVersion ?? '';
  const pending = game.pending ?? null;
  const atPending = pending !== null && isAtLeast(installedVersion, pending.version, game.versionsNewestFirst ?? []);
  const olderShown = Boolean(game.olderRelease) && !atPending;
  const progress = state.progress;
  const percent = progressPercent(progress);
  let progressText = 'Preparing…';
  if (progress && progress.total > 0) {
    progressText = `${percent}% · ${amountText(progress)}`;
  } else if (state.status === 'paused') {
    progressText = 'Paused';
  }
  const platform = store.getPlatform();
  const offline = store.isOffline();
  // A game whose slug names no folder is shown, but nothing installs it.
  const slugRefusal = isFolderSlug(game.slug) ? null : unfolderableSlugText(game.slug);
  const noInstall = !state.installPath;
  const refused = slugRefusal !== null && noInstall && !gate.locked;
  const unfinished = resumesUpdate(state);
  // Resuming fetches files; verifying does not, and a folder that verifies whole
  // plays again, so offline Verify stays the way back to Play.
  const resumeOffline = offline && unfinished && !gate.locked;
  return {
    state,
    gate,
    installedVersion,
    pending,
    newerLocked: pending !== null && !atPending,
    olderShown,
    olderSuffix: olderShown ? ' · older release' : '',
    installed: isInstalled(state.status),
    inProgress: state.status === 'downloading' || state.status === 'paused',
    android: platform === 'android',
    percent,
    progressText,
    // Where the files are, or where a new install of this platform goes.
    shownPath: store.installFolderFor(game.slug),
    offline,
    slugRefusal,
    unfinished,
    primary: {
      text: offline && noInstall ? 'Connect to install' : primaryLabel(game, state, gate, ctx),
      disabled: (offline && noInstall) || refused || resumeOffline,
      title: (refused && slugRefusal) || (resumeOffline && OFFLINE_REPAIR_TITLE) || null,
    },
    repairTitle: offline ? OFFLINE_REPAIR_TITLE : null,
    // Said in the page, not only in the disabled button's title, which a keyboard
    // never reaches.
    offlineNote: resumeOffline ? OFFLINE_UNFINISHED_TEXT : null,
    verifyOffline: unfinished,
    favourite: store.isFavourite(game.slug),
    upcoming: nextUpcoming(cachedCalendar(), game.slug),
    platforms: PLATFORM_BUTTONS.map(([key, label]) => ({
      key,
      label,
      available: game.platforms?.[key] === true,
      installed: store.installedOn(game.slug, key),
      current: key === platform,
    })),
    launchTargets: page.launchTargets,
    reviews: { ...page.reviews, installedVersion, offline },
  };
}

// Asks for a folder; answers the trimmed choice, or null for a cancel or a failure.
async function chooseFolder(options) {
  let answer;
  try {
    answer = await openFolderDialog({ directory: true, ...options });
  } catch {
    return null;
  }
  const folder = typeof answer === 'string' ? answer.trim() : '';
  return folder === '' ? null : folder;
}

// The install bar's file operations, each telling its outcome in a notice. After the
// folder chooser, and the drawing again that may follow it, the focus is back on the
// button that opened the chooser (`find` finds it in the page as drawn now), or on
// the main action when that button is gone (a located game is installed).
async function changeInstallTarget(slug, find) {
  const folder = await chooseFolder({ defaultPath: store.installTargetFor(slug), title: 'Choose where to install' });
  if (folder !== null) store.setInstallTarget(slug, folder);
  focusBack(() => find('.install-target-btn'));
}

async function locateExisting(slug, find) {
  const backToLocate = () => focusBack(() => find('.locate-btn') ?? find('.detail-primary-bar-btn'));
  const folder = await chooseFolder({ defaultPath: defaultInstallDir(), title: 'Locate existing game folder' });
  backToLocate();
  if (folder === null) return;
  let result;
  try {
    result = await store.locateExisting(slug, folder);
  } catch (err) {
    backToLocate();
    showNotice('Locate failed', errorText(err));
    return;
  }
  backToLocate();
  const version = result.version || store.get(slug).installedVersion || '';
  const versionPart = version ? ` (v${version})` : '';
  showNotice('Located', `Added ${result.files} files${versionPart}. You can play it now.`);
}

async function verify(slug) {
  let report;
  try {
    report = await store.verify(slug);
  } catch (err) {
    showNotice('Verify failed', errorText(err));
    return;
  }
  const damaged = report.missing > 0 || report.mismatched > 0;
  // Offline the repair cannot be fetched: the counts stand, and where it waits.
  const repair = store.isOffline() ? '. Reconnect to repair them.' : ' — repairing…';
  const found = damaged ? `${report.missing} missing, ${report.mismatched} corrupted${repair}` : 'All files OK.';
  showNotice('Verify', found);
  announce(`Verify: ${found}`);
}

async function uninstall(game) {
  const confirmed = await confirmDialog(
    `Uninstall ${shownTitle(game.title)}?`,
    'This permanently deletes the downloaded game files from your disk.',
    { confirmLabel: 'Uninstall', danger: true },
  );
  if (!confirmed) return;
  try {
    await store.uninstall(game.slug);
  } catch (err) {
    showNotice('Uninstall failed', errorText(err));
  }
}

// The game page drawn last in a container handles the clicks and changes inside it,
// until its view is left. The container's listeners are added once, with the first
// game page drawn in it.
const pagesIn = new WeakMap();

function handleControls(container, handlers) {
  if (!pagesIn.has(container)) {
    container.addEventListener('click', (event) => pagesIn.get(container)?.onClick(event));
    // Caught on the way down: a change reaches the container whether it bubbles or not.
    container.addEventListener('change', (event) => pagesIn.get(container)?.onChange(event), true);
  }
  pagesIn.set(container, handlers);
  onViewCleanup(() => {
    if (pagesIn.get(container) === handlers) pagesIn.set(container, null);
  });
}

// container: the shell's main area; games: the calling view's list; origin: the
// view the back button returns to.
export function renderGamePage(container, game, games, me, ctx, origin = 'home') {
  const slug = game.slug;
  const opened = viewGeneration();
  // What the page loaded itself: the launch targets of an installed copy and the
  // reviews (null while they load) with the member's filters.
  const page = {
    launchTargets: [],
    reviews: { doc: null, loadFailed: false, filters: newReviewFilters() },
  };
  const upgrade = () => openExternal(upgradeUrl(me?.source)).catch(ignore);
  // A control of this page as drawn now; none once the page was left.
  const inPage = (selector) => (isCurrentView(opened) ? container.querySelector(selector) : null);

  // The opening render starts at the top and plays the entry animation; later ones
  // (store changes, loads that arrive, filters) keep the reader where they are.
  function render({ toTop = false } = {}) {
    const top = toTop ? 0 : container.scrollTop;
    const view = derive(game, ctx, page);
    redrawKeepingFocus(container, () => {
      container.innerHTML = gamePageHtml(game, view, toTop);
    });
    installedVersion = view.installedVersion;
    container.scrollTop = top;
  }

  // The page's controls, handled on the container for every render of the page: a
  // store change writes the markup again but binds nothing again. Each handler gets
  // the control that was clicked.
  const clicks = [
    ['.detail-back', () => navigateTo(origin)],
    ['#detail-favourite', () => store.toggleFavourite(slug)],
    ['.detail-primary-btn, .detail-primary-bar-btn', () => runPrimaryAction(game, me, ctx)],
    ['.detail-update-btn', () => store.enqueue(slug)],
    ['.detail-pending-upgrade-btn, .whatsnew-upgrade-btn, .detail-upgrade-update-btn', upgrade],
    [
      '.detail-notes-btn',
      () => openModal(`${shownTitle(game.title)} — v${game.version} patch notes`, patchNotesHtml(game.patchNotes)),
    ],
    ['.open-folder-btn', () => revealInstallFolder(slug)],
    ['.install-target-btn', () => changeInstallTarget(slug, inPage)],
    ['.locate-btn', () => locateExisting(slug, inPage)],
    ['.save-backups-btn', () => openSaveBackups(slug, store.getPlatform(), shownTitle(game.title))],
    ['.verify-btn', () => verify(slug)],
    ['.uninstall-btn', () => uninstall(game)],
    [
      '.detail-pause-btn',
      () => {
        store.pause(slug);
        // Pause is disabled once paused; Resume stands beside it.
        focusBack(() => inPage('.detail-primary-bar-btn'));
      },
    ],
    ['.detail-cancel-btn', () => cancelAfterAsking(slug)],
    ['.store-link', (link) => openExternal(link.dataset.url).catch(ignore)],
    ['.media-thumb-btn', (thumb) => openLightbox(game.screenshots[Number(thumb.dataset.i)])],
    ['.pp-btn', switchPlatform],
  ];

  // The installed version as last drawn, the one a review is written for.
  let installedVersion = '';
  const reviews = reviewsControls(
    game,
    () => ({ doc: page.reviews.doc, filters: page.reviews.filters, installedVersion }),
    () => render(),
    reloadReviews,
  );

  function onClick(event) {
    for (const [selector, handler] of clicks) {
      const control = event.target.closest(selector);
      if (control && container.contains(control)) handler(control);
    }
    reviews.onClick(event);
  }

  function onChange(event) {
    reviews.onChange(event);
    if (!event.target.matches('.arch-select')) return;
    store.setLaunchExe(slug, event.target.value).catch((err) => showNotice("Couldn't set version", errorText(err)));
  }

  async function switchPlatform(button) {
    const key = button.dataset.plat;
    if (button.disabled || !key || key === store.getPlatform()) return;
    leaveView();
    const scroll = container.scrollTop;
    const taken = viewGeneration();
    let list;
    try {
      list = await ctx.selectPlatform(key);
    } catch (err) {
      if (!isCurrentView(taken)) return;
      // The platform stays as it was; the page comes back for it, usable as before.
      showNotice("Couldn't switch platform", errorText(err));
      renderGamePage(container, game, games, me, ctx, origin);
      container.scrollTop = scroll;
      return;
    }
    if (!isCurrentView(taken)) return;
    const next = list.find((candidate) => candidate.slug === slug) ?? game;
    renderGamePage(container, next, list, me, ctx, origin);
    container.scrollTop = scroll;
  }

  function loadReviews() {
    return withTimeLimit(getReviews(slug));
  }

  function reloadReviews() {
    loadReviews().then(
      (doc) => {
        page.reviews.doc = doc;
        page.reviews.loadFailed = false;
        if (isCurrentView(opened)) render();
      },
      ignore,
    );
  }

  handleControls(container, { onClick, onChange });
  render({ toTop: true });
  onViewCleanup(store.subscribe(() => render()));
  const moveBars = progressUpdater(container);
  onViewCleanup(
    store.onProgress((changed) => {
      moveBars(changed);
      if (changed !== slug) return;
      for (const label of withData(container, 'herolabel', slug)) label.textContent = heroProgressText(store.get(slug));
    }),
  );

  const platform = store.getPlatform();
  if (isInstalled(store.get(slug).status)) {
    getLaunchTargets(slug, platform).then((targets) => {
      page.launchTargets = targets;
      if (targets.length >= 2 && isCurrentView(opened)) render();
    }, ignore);
  }
  if (!store.isOffline()) {
    loadReviews().then(
      (doc) => {
        page.reviews.doc = doc;
        if (isCurrentView(opened)) render();
      },
      () => {
        page.reviews.loadFailed = true;
        if (isCurrentView(opened)) render();
      },
    );
  }
}
