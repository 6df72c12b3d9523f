// The game page: one catalogue game with its art, badges, versions, main action,
// "About" and "What's new", reviews and the install bar with the file operations.
// It holds no game data of its own: every render reads the game record, the store's
// state of the game on the current platform and its gating.

import {
  errorText,
  getLaunchTargets,
  getReviews,
  openExternal,
  openFolderDialog,
  revealInFolder,
} from './bridge.js';
import { cachedCalendar, countdownLabel, nextUpcoming } from './calendar-labels.js';
import { cssUrl } from './css-url.js';
import { withData } from './dom.js';
import { escapeHtml, formatDate, ntrMeterHtml, pendingVersionText, priceLabel, releasedRecently, shownTitle } from './format.js';
import { isFolderSlug, unfolderableSlugText } from './game-slug.js';
import { cancelAfterAsking } from './install-cancel.js';
import { defaultInstallDir } from './install-location.js';
import { confirmDialog, openLightbox, openModal, showNotice } from './overlays.js';
import { amountText, installProgressText, progressPercent } from './progress.js';
import { progressUpdater } from './progress-updater.js';
import { newReviewFilters, reviewsControls, reviewsHtml } from './reviews-section.js';
import { openSaveBackups } from './save-backups.js';
import { navigateTo } from './shell.js';
import { slugHue } from './slug-hue.js';
import { gateInfo, store } from './store.js';
import { withTimeLimit } from './time-limit.js';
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

const isInstalled = (status) => status === 'installed' || status === 'update-available';
const upper = (text) => escapeHtml(String(text ?? 'pc').toUpperCase());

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

// The back end does not start a game whose update stopped half way: the way on is
// to finish that update, so the notice offers it.
const UNFINISHED_UPDATE = /^The update( to v.+)? did not finish\./;

function launchFailed(game, text) {
  const title = `Couldn't launch ${shownTitle(game.title)}`;
  if (!UNFINISHED_UPDATE.test(text)) {
    showNotice(title, text);
    return;
  }
  confirmDialog(title, text, { confirmLabel: 'Resume update', cancelLabel: 'Not now' }).then((resume) => {
    if (resume) store.enqueue(game.slug);
  });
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
      if (revealInsteadOfPlay(game, ctx)) revealInstallFolder(game.slug);
      else store.launch(game.slug).catch((err) => launchFailed(game, errorText(err)));
      break;
    default:
      store.enqueue(game.slug);
  }
}

// Values every render derives from the record, the store and the gating.
function derive(game, ctx) {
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
    label: primaryLabel(game, state, gate, ctx),
  };
}

function heroStyle(game) {
  const art = cssUrl(game.banner) || cssUrl(game.cover);
  if (art !== '') return { className: 'detail-hero detail-hero--img', style: `background-image: url('${art}');` };
  const hue = slugHue(game.slug);
  return {
    className: 'detail-hero',
    style: `background: linear-gradient(135deg, hsl(${hue},45%,14%) 0%, hsl(${hue},60%,7%) 100%);`,
  };
}

function badgesHtml(game, d) {
  const { state, gate } = d;
  const badges = [];
  if (releasedRecently(game.releaseDate)) badges.push('<span class="badge badge-new">✦ NEW</span>');
  badges.push(`<span class="badge badge-dist">${game.completed ? 'Completed' : 'In Development'}</span>`);
  badges.push(`<span class="badge badge-platform">${upper(game.platform)}</span>`);
  if (gate.locked) {
    badges.push(`<span class="badge badge-locked">🔒 ${escapeHtml(priceLabel(gate.unlockTier))}</span>`);
  } else {
    badges.push(`<span class="badge badge-unlocked">${game.unlocked ? '✓ Tier met' : '✓ Owned'}</span>`);
  }
  if (d.olderShown) badges.push(`<span class="badge badge-older">↓ OLD VERSION (v${escapeHtml(game.version)})</span>`);
  badges.push(ntrMeterHtml(game.isNtr, game.ntrLevel, { label: true }));
  if (state.status === 'playing') badges.push('<span class="badge badge-playing">● Running</span>');
  if (state.status === 'update-available') {
    badges.push(
      gate.updateGated
        ? `<span class="badge badge-locked">🔒 v${escapeHtml(game.version)} needs ${escapeHtml(priceLabel(gate.unlockTier))}</span>`
        : '<span class="badge badge-update">↑ Update available</span>',
    );
  }
  return `<div class="detail-badges">${badges.join('')}</div>`;
}

function taglineHtml(game, d) {
  const version = escapeHtml(game.version);
  let tagline;
  if (d.state.status === 'update-available') {
    tagline = d.installedVersion ? `Installed v${escapeHtml(d.installedVersion)}` : 'Installed copy';
    tagline += d.gate.updateGated
      ? ` · v${version} needs ${escapeHtml(priceLabel(d.gate.unlockTier))} tier`
      : ` · v${version} available`;
  } else if (d.state.status === 'installed') {
    tagline = `v${escapeHtml(d.installedVersion || game.version)} installed${d.olderSuffix}`;
  } else {
    tagline = `v${version}${d.olderSuffix}`;
  }
  return `<p class="detail-tagline">${tagline} · ${upper(game.platform)}</p>`;
}

function upcomingHtml(game) {
  const entry = nextUpcoming(cachedCalendar(), game.slug);
  if (!entry) return '';
  return (
    `<p class="detail-upcoming">⏳ Upcoming: v${escapeHtml(entry.version)} — $${escapeHtml(entry.tier)} tier ` +
    `<b>${countdownLabel(entry.secondsUntil)}</b> <span class="muted">(subject to change)</span></p>`
  );
}

function platformRowHtml(game) {
  const current = store.getPlatform();
  const buttons = PLATFORM_BUTTONS.map(([key, label]) => {
    const available = game.platforms?.[key] === true;
    const installed = store.installedOn(game.slug, key);
    let title = `${label} — not available`;
    if (available) title = installed ? `${label} — installed` : label;
    const classes = `pp-btn${key === current ? ' active' : ''}`;
    const dot = installed ? '<span class="pp-dot"></span>' : '';
    return `<button type="button" class="${classes}" data-plat="${key}" title="${escapeHtml(title)}"${available ? '' : ' disabled'}>${label}${dot}</button>`;
  }).join('');
  return `<div class="platform-row"><span class="platform-label">Platform</span><div class="platform-picker" role="group" aria-label="Platform">${buttons}</div></div>`;
}

function pendingRowHtml(d) {
  if (!d.newerLocked) return '';
  return (
    `<div class="detail-pending"><span class="detail-pending-text">${pendingVersionText(d.pending)}</span>` +
    `<button type="button" class="btn-gold btn-sm detail-pending-upgrade-btn">⬆ Upgrade to ${escapeHtml(priceLabel(d.pending.unlockTier))}</button></div>`
  );
}

function primaryClasses(base, d) {
  const classes = [base];
  if (d.gate.locked) classes.push('btn-gold');
  if (d.state.status === 'playing') classes.push('btn-stop');
  return classes.join(' ');
}

function heroActionsHtml(game, d) {
  const actions = [
    `<button type="button" class="${primaryClasses('btn-primary btn-lg detail-primary-btn', d)}">${escapeHtml(d.label)}</button>`,
  ];
  if (d.state.status === 'update-available') {
    actions.push(
      d.gate.updateGated
        ? `<button type="button" class="btn-gold btn-lg detail-upgrade-update-btn">⬆ Upgrade to ${escapeHtml(priceLabel(d.gate.unlockTier))}</button>`
        : '<button type="button" class="btn-update btn-lg detail-update-btn">⬆ Update available</button>',
    );
  }
  if (game.patchNotes) actions.push('<button type="button" class="btn-ghost btn-lg detail-notes-btn">Patch notes</button>');
  return `<div class="detail-hero-actions">${actions.join('')}</div>`;
}

// The hero's text of a running or paused install.
const heroProgressText = (state) => (state.status === 'paused' ? 'Paused' : installProgressText(state));

// While an install runs or is paused, its progress stands under the main action.
function heroProgressHtml(game, d) {
  if (!d.inProgress) return '';
  const slug = escapeHtml(game.slug);
  return (
    '<div class="detail-hero-progress">' +
    `<div class="install-bar-progress"><div class="install-bar-progress-inner" data-prog="${slug}" style="width: ${d.percent}%"></div></div>` +
    `<span class="detail-hero-progress-label" data-herolabel="${slug}">${escapeHtml(heroProgressText(d.state))}</span>` +
    '</div>'
  );
}

function heroHtml(game, d) {
  const hero = heroStyle(game);
  const favourite = store.isFavourite(game.slug);
  return (
    `<div class="${hero.className}" style="${escapeHtml(hero.style)}"><div class="detail-hero-scrim">` +
    '<div class="detail-navigation">' +
    '<button type="button" class="btn-ghost detail-back">← Back</button>' +
    `<button type="button" id="detail-favourite" class="btn-ghost detail-favourite" aria-pressed="${favourite}">${favourite ? '&#9829; Favourited' : '&#9825; Favourite'}</button>` +
    '</div>' +
    badgesHtml(game, d) +
    `<h1 class="detail-title">${escapeHtml(shownTitle(game.title))}</h1>` +
    taglineHtml(game, d) +
    upcomingHtml(game) +
    (d.android ? '' : platformRowHtml(game)) +
    pendingRowHtml(d) +
    heroActionsHtml(game, d) +
    heroProgressHtml(game, d) +
    '</div></div>'
  );
}

function aboutHtml(game) {
  const description = game.description
    ? `<p class="detail-desc">${escapeHtml(game.description)}</p>`
    : '<p class="detail-desc muted">No description available.</p>';
  const meta = `<p class="detail-meta muted">Platform <b>${upper(game.platform)}</b> · Required tier <b>${escapeHtml(priceLabel(game.requiredTier))}</b></p>`;
  const shots = game.screenshots ?? [];
  const screenshots =
    shots.length > 0
      ? '<h3>Screenshots</h3><div class="media-strip">' +
        shots
          .map(
            (address, i) =>
              // A button around each picture, so the keyboard reaches it as the pointer does.
              `<button type="button" class="media-thumb-btn" data-i="${i}" aria-label="Screenshot ${i + 1}">` +
              `<img class="media-thumb" src="${escapeHtml(address)}" alt="Screenshot ${i + 1}" loading="lazy"></button>`,
          )
          .join('') +
        '</div>'
      : '';
  const links = game.storeLinks ?? [];
  const storeLinks =
    links.length > 0
      ? '<h3>Also available on</h3><div class="store-links">' +
        links
          .map(
            (link) =>
              `<button type="button" class="btn-ghost btn-sm store-link" data-url="${escapeHtml(link.url)}">${escapeHtml(link.name)} ↗</button>`,
          )
          .join('') +
        '</div>'
      : '';
  return `<div class="detail-col detail-about"><h3>About</h3>${description}${meta}${screenshots}${storeLinks}</div>`;
}

const changelogHtml = (text, emptyHtml) =>
  text ? `<div class="changelog-text">${escapeHtml(text)}</div>` : emptyHtml;

function historyHtml(game, d) {
  let entry;
  if (d.newerLocked) {
    const price = escapeHtml(priceLabel(d.pending.unlockTier));
    entry =
      '<div class="version-entry version-entry--locked">' +
      `<div class="version-num">v${escapeHtml(d.pending.version)} <span class="badge badge-update">🔒 ${price} tier</span></div>` +
      changelogHtml(game.changelog, `<p class="muted">A newer release is waiting at the ${price} tier.</p>`) +
      `<button type="button" class="btn-gold btn-sm version-unlock-btn whatsnew-upgrade-btn">⬆ Upgrade to ${price} to unlock</button>` +
      '</div>' +
      `<p class="version-current-note muted">You currently have access to <b>v${escapeHtml(game.version)}</b>.</p>`;
  } else {
    const released = game.releaseDate ? `<div class="version-date muted">Released ${escapeHtml(formatDate(game.releaseDate))}</div>` : '';
    entry =
      '<div class="version-entry">' +
      `<div class="version-num">v${escapeHtml(game.version)} <span class="badge badge-unlocked">Latest</span></div>` +
      released +
      changelogHtml(game.changelog, '<p class="muted">No changelog for this release.</p>') +
      '</div>';
  }
  return `<div class="detail-col detail-history"><h3>What's new</h3>${entry}</div>`;
}

function archPickerHtml(targets, state) {
  if (targets.length < 2) return '';
  const chosen = state.launchExe ?? targets[0].exe;
  const options = targets
    .map(
      (target) =>
        `<option value="${escapeHtml(target.exe)}"${target.exe === chosen ? ' selected' : ''}>${escapeHtml(target.label)}</option>`,
    )
    .join('');
  return `<label class="arch-picker"><span class="muted">Version</span><select class="arch-select">${options}</select></label>`;
}

function installBarHtml(game, d, targets) {
  const { state } = d;
  const slug = escapeHtml(game.slug);
  let folder = '';
  if (!d.android) {
    // The folder shown is the one the back end is given: root, slug and platform.
    folder =
      state.status === 'not-installed'
        ? !isFolderSlug(game.slug)
          ? `<span class="install-refused">${escapeHtml(unfolderableSlugText(game.slug))}</span>`
          : '<span class="muted">Install location</span>' +
            `<span class="install-path" title="${escapeHtml(d.shownPath ?? '')}">${escapeHtml(d.shownPath ?? '')}</span>` +
            '<button type="button" class="btn-ghost btn-sm install-target-btn">Change</button>'
        : '<span class="muted">Install path</span>' +
          `<span class="install-path" title="${escapeHtml(d.shownPath ?? '')}">${escapeHtml(d.shownPath ?? '')}</span>` +
          (d.installed ? '<button type="button" class="btn-ghost btn-sm open-folder-btn">📂 Open folder</button>' : '');
    folder = `<div class="install-bar-info">${folder}</div>`;
  }
  const saveBackups = '<button type="button" class="btn-ghost btn-sm save-backups-btn">Save backups</button>';
  const disabledUnlessInstalled = d.installed ? '' : ' disabled';
  const actions = d.android
    ? saveBackups
    : archPickerHtml(targets, state) +
      (state.status === 'not-installed' && isFolderSlug(game.slug)
        ? '<button type="button" class="btn-ghost btn-sm locate-btn">Locate existing files</button>'
        : '') +
      saveBackups +
      `<button type="button" class="btn-ghost btn-sm verify-btn"${disabledUnlessInstalled}>Verify files</button>` +
      `<button type="button" class="btn-ghost btn-sm btn-danger uninstall-btn"${disabledUnlessInstalled}>Uninstall</button>`;
  const progress = d.inProgress
    ? `<div class="install-bar-progress"><div class="install-bar-progress-inner" data-prog="${slug}" style="width: ${d.percent}%"></div></div>` +
      `<span class="install-bar-label muted" data-proglabel="${slug}">${escapeHtml(d.progressText)}</span>` +
      `<button type="button" class="btn-ghost btn-sm detail-pause-btn"${state.status === 'paused' ? ' disabled' : ''}>Pause</button>` +
      '<button type="button" class="btn-ghost btn-sm detail-cancel-btn">Cancel</button>'
    : '';
  return (
    '<div class="install-bar">' +
    folder +
    `<div class="install-bar-actions">${actions}</div>` +
    progress +
    `<div class="install-bar-primary"><button type="button" class="${primaryClasses('btn-primary detail-primary-bar-btn', d)}">${escapeHtml(d.label)}</button></div>` +
    '</div>'
  );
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
  const page = { launchTargets: [], reviews: null, reviewsFailed: false, reviewFilters: newReviewFilters() };
  const upgrade = () => openExternal(upgradeUrl(me?.source)).catch(ignore);

  // The opening render starts at the top and plays the entry animation; later ones
  // (store changes, loads that arrive, filters) keep the reader where they are.
  function render({ toTop = false } = {}) {
    const top = toTop ? 0 : container.scrollTop;
    const d = derive(game, ctx);
    container.innerHTML =
      `<div class="detail-view${toTop ? ' view-enter' : ''}">` +
      heroHtml(game, d) +
      `<div class="detail-body">${aboutHtml(game)}${historyHtml(game, d)}</div>` +
      reviewsHtml(page.reviews, game, page.reviewFilters, d.installedVersion, page.reviewsFailed) +
      installBarHtml(game, d, page.launchTargets) +
      '</div>';
    installedVersion = d.installedVersion;
    container.scrollTop = top;
    if (store.isOffline()) applyOffline(d);
    if (!isFolderSlug(slug)) refuseInstall(d);
  }

  // A game whose slug names no folder is shown, but nothing installs it.
  function refuseInstall(d) {
    if (d.state.installPath) return;
    for (const button of container.querySelectorAll('.detail-primary-btn, .detail-primary-bar-btn')) {
      if (d.gate.locked) continue;
      button.disabled = true;
      button.title = unfolderableSlugText(slug);
    }
  }

  function applyOffline(d) {
    for (const button of container.querySelectorAll('.detail-update-btn, .verify-btn')) {
      button.disabled = true;
      button.title = OFFLINE_REPAIR_TITLE;
    }
    if (d.state.installPath) return;
    for (const button of container.querySelectorAll('.detail-primary-btn, .detail-primary-bar-btn')) {
      button.disabled = true;
      button.textContent = 'Connect to install';
    }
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
      () => openModal(`${shownTitle(game.title)} — v${game.version} patch notes`, `<div class="changelog-text">${escapeHtml(game.patchNotes)}</div>`),
    ],
    ['.open-folder-btn', () => revealInstallFolder(slug)],
    ['.install-target-btn', changeInstallTarget],
    ['.locate-btn', locateExisting],
    ['.save-backups-btn', () => openSaveBackups(slug, store.getPlatform(), shownTitle(game.title))],
    ['.verify-btn', verify],
    ['.uninstall-btn', uninstall],
    ['.detail-pause-btn', () => store.pause(slug)],
    ['.detail-cancel-btn', () => cancelAfterAsking(slug)],
    ['.store-link', (link) => openExternal(link.dataset.url).catch(ignore)],
    ['.media-thumb-btn', (thumb) => openLightbox(game.screenshots[Number(thumb.dataset.i)])],
    ['.pp-btn', switchPlatform],
  ];

  // The installed version as last drawn, the one a review is written for.
  let installedVersion = '';
  const reviews = reviewsControls(
    game,
    () => ({ doc: page.reviews, filters: page.reviewFilters, installedVersion }),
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

  async function changeInstallTarget() {
    const folder = await chooseFolder({ defaultPath: store.installTargetFor(slug), title: 'Choose where to install' });
    if (folder !== null) store.setInstallTarget(slug, folder);
  }

  async function locateExisting() {
    const folder = await chooseFolder({ defaultPath: defaultInstallDir(), title: 'Locate existing game folder' });
    if (folder === null) return;
    let result;
    try {
      result = await store.locateExisting(slug, folder);
    } catch (err) {
      showNotice('Locate failed', errorText(err));
      return;
    }
    const version = result.version || store.get(slug).installedVersion || '';
    const versionPart = version ? ` (v${version})` : '';
    showNotice('Located', `Added ${result.files} files${versionPart}. You can play it now.`);
  }

  async function verify() {
    let report;
    try {
      report = await store.verify(slug);
    } catch (err) {
      showNotice('Verify failed', errorText(err));
      return;
    }
    const damaged = report.missing > 0 || report.mismatched > 0;
    showNotice(
      'Verify',
      damaged ? `${report.missing} missing, ${report.mismatched} corrupted — repairing…` : 'All files OK.',
    );
  }

  async function uninstall() {
    const confirmed = await confirmDialog(
      `Uninstall ${shownTitle(game.title)}?`,
      'This permanently deletes the downloaded game files from your disk.',
      { confirmLabel: 'Uninstall', danger: true },
    );
    if (!confirmed) return;
    try {
      await store.uninstall(slug);
    } catch (err) {
      showNotice('Uninstall failed', errorText(err));
    }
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
        page.reviews = doc;
        page.reviewsFailed = false;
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
        page.reviews = doc;
        if (isCurrentView(opened)) render();
      },
      () => {
        page.reviewsFailed = true;
        if (isCurrentView(opened)) render();
      },
    );
  }
}
