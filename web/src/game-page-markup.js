// The game page's markup: one catalogue game with its art, badges, versions, main
// action, "About" and "What's new", reviews and the install bar. It draws what the
// game page's controller read for it (`view`, see `derive` there); it reads nothing
// itself.

import { countdownLabel } from './calendar-labels.js';
import { cssUrl } from './css-url.js';
import { formatDate, ntrMeterHtml, pendingVersionText, priceLabel, releasedRecently, shownTitle } from './format.js';
import { html } from './html.js';
import { installProgressText } from './progress.js';
import { reviewsHtml } from './reviews-markup.js';
import { slugHue } from './slug-hue.js';
import { unfinishedUpdateText } from './unfinished-update.js';

const upper = (text) => String(text ?? 'pc').toUpperCase();

// The hero's text of a running or paused install.
export const heroProgressText = (state) => (state.status === 'paused' ? 'Paused' : installProgressText(state));

// ` title="…"` when there is a title, nothing otherwise.
const titleAttribute = (title) => (title ? html` title="${title}"` : '');

function heroStyle(game) {
  const art = cssUrl(game.banner) || cssUrl(game.cover);
  if (art !== '') return { className: 'detail-hero detail-hero--img', style: `background-image: url('${art}');` };
  const hue = slugHue(game.slug);
  return {
    className: 'detail-hero',
    style: `background: linear-gradient(135deg, hsl(${hue},45%,14%) 0%, hsl(${hue},60%,7%) 100%);`,
  };
}

function badgesHtml(game, view) {
  const { state, gate } = view;
  const badges = [];
  if (releasedRecently(game.releaseDate)) badges.push(html`<span class="badge badge-new">✦ NEW</span>`);
  badges.push(html`<span class="badge badge-dist">${game.completed ? 'Completed' : 'In Development'}</span>`);
  badges.push(html`<span class="badge badge-platform">${upper(game.platform)}</span>`);
  if (gate.locked) {
    badges.push(html`<span class="badge badge-locked">🔒 ${priceLabel(gate.unlockTier)}</span>`);
  } else {
    badges.push(html`<span class="badge badge-unlocked">${game.unlocked ? '✓ Tier met' : '✓ Owned'}</span>`);
  }
  if (view.olderShown) badges.push(html`<span class="badge badge-older">↓ OLD VERSION (v${game.version})</span>`);
  badges.push(ntrMeterHtml(game.isNtr, game.ntrLevel, { label: true }));
  if (state.status === 'playing') badges.push(html`<span class="badge badge-playing">● Running</span>`);
  if (view.unfinished) {
    badges.push(html`<span class="badge badge-unfinished">⚠ Update unfinished</span>`);
  } else if (state.status === 'update-available') {
    badges.push(
      gate.updateGated
        ? html`<span class="badge badge-locked">🔒 v${game.version} needs ${priceLabel(gate.unlockTier)}</span>`
        : html`<span class="badge badge-update">↑ Update available</span>`,
    );
  }
  return html`<div class="detail-badges">${badges}</div>`;
}

function taglineHtml(game, view) {
  const { state, gate } = view;
  let tagline;
  if (view.unfinished) {
    tagline = `${view.installedVersion ? `Installed v${view.installedVersion}` : 'Installed copy'} · ${unfinishedUpdateText(state)}`;
  } else if (state.status === 'update-available') {
    tagline = view.installedVersion ? `Installed v${view.installedVersion}` : 'Installed copy';
    tagline += gate.updateGated
      ? ` · v${game.version} needs ${priceLabel(gate.unlockTier)} tier`
      : ` · v${game.version} available`;
  } else if (state.status === 'installed') {
    tagline = `v${view.installedVersion || game.version} installed${view.olderSuffix}`;
  } else {
    tagline = `v${game.version}${view.olderSuffix}`;
  }
  return html`<p class="detail-tagline">${tagline} · ${upper(game.platform)}</p>`;
}

function upcomingHtml(entry) {
  if (!entry) return '';
  return html`<p class="detail-upcoming">⏳ Upcoming: v${entry.version} — $${entry.tier} tier <b>${countdownLabel(entry.secondsUntil)}</b> <span class="muted">(subject to change)</span></p>`;
}

// platforms: [{key, label, available, installed, current}].
function platformRowHtml(platforms) {
  const buttons = platforms.map(({ key, label, available, installed, current }) => {
    let title = `${label} — not available`;
    if (available) title = installed ? `${label} — installed` : label;
    const dot = installed ? html`<span class="pp-dot"></span>` : '';
    return html`<button type="button" class="pp-btn${current ? ' active' : ''}" data-plat="${key}" title="${title}"${available ? '' : ' disabled'}>${label}${dot}</button>`;
  });
  return html`<div class="platform-row"><span class="platform-label">Platform</span><div class="platform-picker" role="group" aria-label="Platform">${buttons}</div></div>`;
}

function pendingRowHtml(view) {
  if (!view.newerLocked) return '';
  return html`<div class="detail-pending"><span class="detail-pending-text">${pendingVersionText(view.pending)}</span><button type="button" class="btn-gold btn-sm detail-pending-upgrade-btn">⬆ Upgrade to ${priceLabel(view.pending.unlockTier)}</button></div>`;
}

// The main action, in the hero and in the install bar alike.
function primaryButtonHtml(base, view) {
  const classes = [base];
  if (view.gate.locked) classes.push('btn-gold');
  if (view.state.status === 'playing') classes.push('btn-stop');
  const { text, disabled, title } = view.primary;
  const described = view.offlineNote ? html` aria-describedby="detail-offline-note"` : '';
  return html`<button type="button" class="${classes.join(' ')}"${disabled ? ' disabled' : ''}${titleAttribute(title)}${described}>${text}</button>`;
}

// A repair (update or verify) needs the site.
const repairAttributes = (view, disabled) => html`${disabled || view.offline ? ' disabled' : ''}${titleAttribute(view.repairTitle)}`;

function heroActionsHtml(game, view) {
  const actions = [primaryButtonHtml('btn-primary btn-lg detail-primary-btn', view)];
  // An unfinished update is resumed by the main action.
  if (view.state.status === 'update-available' && !(view.unfinished && !view.gate.updateGated)) {
    actions.push(
      view.gate.updateGated
        ? html`<button type="button" class="btn-gold btn-lg detail-upgrade-update-btn">⬆ Upgrade to ${priceLabel(view.gate.unlockTier)}</button>`
        : html`<button type="button" class="btn-update btn-lg detail-update-btn"${repairAttributes(view, false)}>⬆ Update available</button>`,
    );
  }
  if (game.patchNotes) actions.push(html`<button type="button" class="btn-ghost btn-lg detail-notes-btn">Patch notes</button>`);
  const note = view.offlineNote ? html`<p class="detail-offline-note" id="detail-offline-note">${view.offlineNote}</p>` : '';
  return html`<div class="detail-hero-actions">${actions}</div>${note}`;
}

// While an install runs or is paused, its progress stands under the main action.
function heroProgressHtml(game, view) {
  if (!view.inProgress) return '';
  return html`<div class="detail-hero-progress"><div class="install-bar-progress"><div class="install-bar-progress-inner" data-prog="${game.slug}" style="width: ${view.percent}%"></div></div><span class="detail-hero-progress-label" data-herolabel="${game.slug}">${heroProgressText(view.state)}</span></div>`;
}

function heroHtml(game, view) {
  const hero = heroStyle(game);
  const favourite = view.favourite;
  return html`<div class="${hero.className}" style="${hero.style}"><div class="detail-hero-scrim"><div class="detail-navigation"><button type="button" class="btn-ghost detail-back">← Back</button><button type="button" id="detail-favourite" class="btn-ghost detail-favourite" aria-pressed="${favourite}">${favourite ? '♥ Favourited' : '♡ Favourite'}</button></div>${badgesHtml(game, view)}<h1 class="detail-title">${shownTitle(game.title)}</h1>${taglineHtml(game, view)}${upcomingHtml(view.upcoming)}${view.android ? '' : platformRowHtml(view.platforms)}${pendingRowHtml(view)}${heroActionsHtml(game, view)}${heroProgressHtml(game, view)}</div></div>`;
}

function aboutHtml(game) {
  const description = game.description
    ? html`<p class="detail-desc">${game.description}</p>`
    : html`<p class="detail-desc muted">No description available.</p>`;
  const meta = html`<p class="detail-meta muted">Platform <b>${upper(game.platform)}</b> · Required tier <b>${priceLabel(game.requiredTier)}</b></p>`;
  const shots = game.screenshots ?? [];
  const screenshots =
    shots.length > 0
      ? html`<h3>Screenshots</h3><div class="media-strip">${shots.map(
          // A button around each picture, so the keyboard reaches it as the pointer does.
          (address, i) =>
            html`<button type="button" class="media-thumb-btn" data-i="${i}" aria-label="Screenshot ${i + 1}"><img class="media-thumb" src="${address}" alt="Screenshot ${i + 1}" loading="lazy"></button>`,
        )}</div>`
      : '';
  const links = game.storeLinks ?? [];
  const storeLinks =
    links.length > 0
      ? html`<h3>Also available on</h3><div class="store-links">${links.map(
          (link) => html`<button type="button" class="btn-ghost btn-sm store-link" data-url="${link.url}">${link.name} ↗</button>`,
        )}</div>`
      : '';
  return html`<div class="detail-col detail-about"><h3>About</h3>${description}${meta}${screenshots}${storeLinks}</div>`;
}

const changelogHtml = (text, empty) => (text ? html`<div class="changelog-text">${text}</div>` : empty);

function historyHtml(game, view) {
  let entry;
  if (view.newerLocked) {
    const price = priceLabel(view.pending.unlockTier);
    entry = html`<div class="version-entry version-entry--locked"><div class="version-num">v${view.pending.version} <span class="badge badge-update">🔒 ${price} tier</span></div>${changelogHtml(game.changelog, html`<p class="muted">A newer release is waiting at the ${price} tier.</p>`)}<button type="button" class="btn-gold btn-sm version-unlock-btn whatsnew-upgrade-btn">⬆ Upgrade to ${price} to unlock</button></div><p class="version-current-note muted">You currently have access to <b>v${game.version}</b>.</p>`;
  } else {
    const released = game.releaseDate ? html`<div class="version-date muted">Released ${formatDate(game.releaseDate)}</div>` : '';
    entry = html`<div class="version-entry"><div class="version-num">v${game.version} <span class="badge badge-unlocked">Latest</span></div>${released}${changelogHtml(game.changelog, html`<p class="muted">No changelog for this release.</p>`)}</div>`;
  }
  return html`<div class="detail-col detail-history"><h3>What's new</h3>${entry}</div>`;
}

function archPickerHtml(targets, state) {
  if (targets.length < 2) return '';
  const chosen = state.launchExe ?? targets[0].exe;
  const options = targets.map(
    (target) => html`<option value="${target.exe}"${target.exe === chosen ? ' selected' : ''}>${target.label}</option>`,
  );
  return html`<label class="arch-picker"><span class="muted">Version</span><select class="arch-select">${options}</select></label>`;
}

function folderHtml(view) {
  const path = view.shownPath ?? '';
  if (view.state.status === 'not-installed') {
    if (view.slugRefusal) return html`<span class="install-refused">${view.slugRefusal}</span>`;
    return html`<span class="muted">Install location</span><span class="install-path" title="${path}">${path}</span><button type="button" class="btn-ghost btn-sm install-target-btn">Change</button>`;
  }
  const open = view.installed ? html`<button type="button" class="btn-ghost btn-sm open-folder-btn">📂 Open folder</button>` : '';
  return html`<span class="muted">Install path</span><span class="install-path" title="${path}">${path}</span>${open}`;
}

function installBarHtml(game, view) {
  const { state } = view;
  // The folder shown is the one the back end is given: root, slug and platform.
  const folder = view.android ? '' : html`<div class="install-bar-info">${folderHtml(view)}</div>`;
  const saveBackups = html`<button type="button" class="btn-ghost btn-sm save-backups-btn">Save backups</button>`;
  const notInstalled = view.installed ? '' : ' disabled';
  const actions = view.android
    ? saveBackups
    : html`${archPickerHtml(view.launchTargets, state)}${
        state.status === 'not-installed' && !view.slugRefusal
          ? html`<button type="button" class="btn-ghost btn-sm locate-btn">Locate existing files</button>`
          : ''
      }${saveBackups}<button type="button" class="btn-ghost btn-sm verify-btn"${view.verifyOffline ? '' : repairAttributes(view, !view.installed)}>Verify files</button><button type="button" class="btn-ghost btn-sm btn-danger uninstall-btn"${notInstalled}>Uninstall</button>`;
  const progress = view.inProgress
    ? html`<div class="install-bar-progress"><div class="install-bar-progress-inner" data-prog="${game.slug}" style="width: ${view.percent}%"></div></div><span class="install-bar-label muted" data-proglabel="${game.slug}">${view.progressText}</span><button type="button" class="btn-ghost btn-sm detail-pause-btn"${state.status === 'paused' ? ' disabled' : ''}>Pause</button><button type="button" class="btn-ghost btn-sm detail-cancel-btn">Cancel</button>`
    : '';
  return html`<div class="install-bar">${folder}<div class="install-bar-actions">${actions}</div>${progress}<div class="install-bar-primary">${primaryButtonHtml('btn-primary detail-primary-bar-btn', view)}</div></div>`;
}

// entering: the opening drawing, which plays the entry animation.
export function gamePageHtml(game, view, entering) {
  return html`<div class="detail-view${entering ? ' view-enter' : ''}">${heroHtml(game, view)}<div class="detail-body">${aboutHtml(game)}${historyHtml(game, view)}</div>${reviewsHtml(view.reviews, game)}${installBarHtml(game, view)}</div>`;
}

export const patchNotesHtml = (notes) => html`<div class="changelog-text">${notes}</div>`;
