// The game card that every grid and shelf shows: its cover, marks, badges and status
// pill, drawn from what the cards controller read for it (`look`): the game's state
// on the current platform, its gating, whether the launcher is offline and whether
// the game is a favourite.

import { coverFailed } from './cover-art.js';
import { cssUrl } from './css-url.js';
import { ntrMeterHtml, pendingVersionText, priceLabel, releasedRecently, shownTitle } from './format.js';
import { html } from './html.js';
import { icons, starIcon } from './icons.js';
import { progressTexts } from './progress-updater.js';
import { slugHue } from './slug-hue.js';
import { RESUME_UPDATE_LABEL, resumesUpdate } from './unfinished-update.js';
import { isAtLeast } from './versions.js';

export const cardPlatformLabels = [
  ['pc', 'PC'],
  ['mac', 'Mac'],
  ['android', 'APK'],
];

export function ratingChipHtml(game) {
  const count = game.rating?.ratingCount ?? 0;
  if (!(count > 0)) return html``;
  const avg = Number(game.rating.avg).toFixed(1);
  return html`<span class="cv-rate" title="${avg} from ${count} rating${count === 1 ? '' : 's'}">${starIcon}${avg}</span>`;
}

export function platformChipsHtml(game) {
  const platforms = game.platforms ?? {};
  const chips = cardPlatformLabels.map(
    ([key, label]) => html`<span class="cv-plat${platforms[key] === true ? '' : ' cv-plat-off'}">${label}</span>`,
  );
  return html`<span class="cv-platforms">${chips}</span>`;
}

// An install that cannot start while offline.
const waitsForConnection = ({ state, offline }) => offline && (state.status === 'not-installed' || state.status === 'paused');

// The pill only marks what it offers; the controller decides at click time.
export function statusPillHtml(look) {
  const { gate, state } = look;
  if (gate.locked) return html`<button type="button" class="pill pill-upgrade" data-upgrade>⬆ ${priceLabel(gate.unlockTier)}</button>`;
  if (waitsForConnection(look)) return html`<span class="pill">Connect to install</span>`;
  switch (state.status) {
    case 'playing':
      return html`<button type="button" class="pill pill-stop" data-stop>■ Stop</button>`;
    case 'downloading':
      return html`<button type="button" class="pill pill-installing" data-cancel title="Click to cancel">Installing… ✕</button>`;
    case 'queued':
      return html`<button type="button" class="pill pill-installing" data-cancel title="Click to cancel">Queued ✕</button>`;
    case 'installed':
    case 'update-available':
      if (resumesUpdate(state)) return html`<span class="pill pill-resume-update">${RESUME_UPDATE_LABEL}</span>`;
      return html`<span class="pill pill-play">▶ Play</span>`;
    case 'paused':
      return html`<span class="pill pill-install">▶ Resume</span>`;
    default:
      return html`<span class="pill pill-install">Install</span>`;
  }
}

// What the card's own name adds for a pill that Tab cannot reach (the pill is then
// a plain mark): the game page, which the card opens, has the same action.
function cardName(game, look) {
  const name = `${shownTitle(game.title)}, open the game page`;
  if (look.gate.locked || waitsForConnection(look)) return name;
  switch (look.state.status) {
    case 'installed':
    case 'update-available':
      return resumesUpdate(look.state) ? `${name} to resume the update` : `${name} to play`;
    case 'paused':
      return `${name} to resume`;
    case 'not-installed':
      return `${name} to install`;
    default:
      return name;
  }
}

// The cover area's opening tag and its background with the title. The title is
// always there: the style sheet hides it behind a cover that shows (`cv-art--cover`)
// and brings it back when covers are blurred; a cover that fails to load drops the
// class (`watchCovers`) and leaves the slug's gradient, which lies beneath it.
export function coverArtHtml(cover, slug, title) {
  const address = cssUrl(cover);
  const gradient = `linear-gradient(160deg, hsl(${slugHue(slug)},40%,20%) 0%, hsl(${slugHue(slug)},55%,9%) 100%)`;
  const titleHtml = html`<span class="cv-title">${shownTitle(title)}</span>`;
  if (address === '' || coverFailed(address)) {
    return html`<div class="cv-art"><div class="cv-art-bg" style="background: ${gradient};"></div>${titleHtml}`;
  }
  return html`<div class="cv-art cv-art--cover" data-cover="${address}"><div class="cv-art-bg" style="${`background-image: url('${address}'), ${gradient};`}"></div>${titleHtml}`;
}

function cornerMarksHtml(game, look, older) {
  const { state, gate } = look;
  const marks = [];
  if (state.status === 'playing') marks.push(html`<span class="cv-running">● Running</span>`);
  if (!look.offline && state.status === 'update-available' && !gate.updateGated && !resumesUpdate(state)) {
    marks.push(html`<button type="button" class="cv-update" data-update>↑ Update</button>`);
  }
  if (gate.updateGated) {
    const price = priceLabel(gate.unlockTier);
    marks.push(
      html`<button type="button" class="cv-update cv-update--gated" data-upgrade-now title="A newer version needs the ${price} tier — upgrade to get it">⬆ ${price}</button>`,
    );
  }
  if (!gate.locked && older && game.pending) {
    const version = game.pending.version;
    const price = priceLabel(game.pending.unlockTier);
    marks.push(
      html`<button type="button" class="cv-newer" data-pending-upgrade="${game.slug}" title="The latest build (v${version}) is gated — ${pendingVersionText(game.pending)}. Click to upgrade.">🔒 Latest v${version} · ${price}</button>`,
    );
  }
  marks.push(
    html`<button type="button" class="cv-favourite" data-favourite aria-label="Favourite ${shownTitle(game.title)}" aria-pressed="${look.favourite}">${look.favourite ? '♥' : '♡'}</button>`,
  );
  return html`${marks}`;
}

// One card.
export function cardView(game, look) {
  const { state, gate } = look;
  const fresh = releasedRecently(game.releaseDate);
  const names = game.versionsNewestFirst ?? [];
  const caughtUp = Boolean(game.pending) && isAtLeast(state.installedVersion ?? '', game.pending.version, names);
  const older = Boolean(game.olderRelease) && !caughtUp;
  const classes = ['cv'];
  if (state.status === 'playing') classes.push('cv-playing');
  if (fresh) classes.push('cv--fresh');
  if (gate.locked) classes.push('cv--locked');

  const newMark = fresh ? html`<span class="cv-new" title="Released within the last 2 weeks">✦ NEW</span>` : '';
  const veil = gate.locked
    ? html`<div class="cv-veil" aria-hidden="true"><span class="cv-veil-lock">${icons.lock}</span><span class="cv-veil-text">Unlock at<br><b>${priceLabel(gate.unlockTier)} tier</b></span></div>`
    : '';
  const tag = game.completed ? '' : html`<span class="cv-tag">In Development</span>`;
  const version = state.installedVersion || game.version;
  const versionHtml = gate.gatedNewer
    ? html`<span class="cv-version cv-version--older">v${version} · OLDER</span>`
    : html`<span class="cv-version">v${version}</span>`;
  let progress = '';
  if (state.status === 'downloading') {
    const { width, label } = progressTexts(state);
    progress = html`<div class="cv-progress-wrap"><div class="cv-progress-bar" data-prog="${game.slug}" style="width: ${width}"></div></div><div class="cv-progress-label" data-proglabel="${game.slug}">${label}</div>`;
  }

  return html`<div class="${classes.join(' ')}" data-slug="${game.slug}" role="button" tabindex="0" aria-label="${cardName(game, look)}">
${coverArtHtml(game.cover, game.slug, game.title)}<div class="cv-overlay"></div><div class="cv-tl">${newMark}${ntrMeterHtml(game.isNtr, game.ntrLevel)}</div><div class="cv-tr">${cornerMarksHtml(game, look, older)}</div>${veil}${tag}</div>
<div class="cv-footer">${versionHtml}${ratingChipHtml(game)}${platformChipsHtml(game)}${statusPillHtml(look)}</div>${progress}
</div>`;
}
