// The sprite view's markup, built from what is chosen and nothing else: the game
// picker, the empty state, the cast, the stage's art, the combination chips and the
// panel of options and expressions.
//
// `pick` is the choice being drawn: {selection, expression, filter, isConcealed,
// isVeiled}: `isConcealed(item)` leaves an option or expression out, `isVeiled(item)`
// draws it as a spoiler still to be revealed.

import { shownTitle } from './format.js';
import { html } from './html.js';
import { composeSprite, isExpressionAxis, spriteUrl, subsumedAxisIds } from './sprites.js';

// The stage's one line for a runtime that draws each texture sheet whole.
const MESHLESS_NOTE = 'This model is shown without its mesh animation.';

// A composite figure: one image per layer, later layers on top.
export function compositeHtml(gameSlug, prefix, composed) {
  const layers = composed.layers.map(
    (layer) => html`<img class="sprite-layer" draggable="false" alt="" src="${spriteUrl(gameSlug, prefix, layer)}">`,
  );
  return html`<div class="sprite-figure">${layers}</div>`;
}

function coverHtml(game) {
  return game?.cover
    ? html`<img class="gp-cover" src="${game.cover}" alt="">`
    : html`<span class="gp-cover gp-cover-blank"></span>`;
}

export function gameBarHtml(games, currentSlug) {
  const current = games.find((game) => game.slug === currentSlug);
  const title = html`<span class="gp-title">${current ? shownTitle(current.title) : 'Sprites'}</span>`;
  if (games.length < 2) {
    return html`<div class="sprite-gamebar"><div class="gp-btn gp-static">${coverHtml(current)}${title}</div></div>`;
  }
  const items = games.map((game) => {
    const selected = game.slug === currentSlug;
    const tick = selected ? html`<span class="gp-tick">✓</span>` : '';
    return html`<button type="button" class="gp-item" role="option" aria-selected="${selected}" data-game="${game.slug}">${coverHtml(game)}<span class="gp-title">${shownTitle(game.title)}</span>${tick}</button>`;
  });
  return html`<div class="sprite-gamebar"><button type="button" id="sprite-game" class="gp-btn" aria-haspopup="listbox" aria-expanded="false">${coverHtml(current)}${title}<span class="gp-caret">▾</span></button><div id="sprite-game-menu" class="gp-menu" role="listbox" aria-label="Game" hidden>${items}</div></div>`;
}

export function emptyViewHtml(games, currentSlug) {
  return html`<div class="tab-view view-enter"><div class="tab-header"><h2>Sprites</h2><p class="tab-sub">Browse your characters — every pose, outfit, hairstyle and expression.</p></div>${gameBarHtml(games, currentSlug)}<div class="sprite-empty"><p class="sprite-empty-lead">Nothing to show yet.</p><p>Sprites are read from the games on your machine, and not every game has a sprite set. Install a game from <b>Browse all</b> and its cast appears here once one is published for it.</p></div><div id="sprite-import-host"></div></div>`;
}

export function axisHtml(character, axis, pick) {
  const offered = axis.options.filter((o) => !pick.isConcealed(o));
  if (offered.length === 0) {
    const hidden = axis.options.filter((o) => o.hidden === true).length;
    const line =
      hidden > 0
        ? `${hidden} option${hidden === 1 ? '' : 's'} imported, all hidden — open Edit to show them.`
        : `Not defined for ${character.name}.`;
    return html`<div class="axis"><div class="axis-head"><span>${axis.label}</span></div><p class="axis-empty">${line}</p></div>`;
  }
  const entry = pick.selection[axis.id];
  const chosen = (id) => (Array.isArray(entry) ? entry.includes(id) : entry === id);
  const buttons = [];
  if (axis.optional === true) {
    const none = entry === '' || (Array.isArray(entry) && entry.length === 0);
    buttons.push(
      html`<button type="button" class="opt opt-none" data-axis="${axis.id}" data-opt="" aria-pressed="${none}"><span class="opt-name">None</span></button>`,
    );
  }
  for (const option of offered) {
    const spoiler = pick.isVeiled(option) ? ' spoiler' : '';
    buttons.push(
      html`<button type="button" class="opt${spoiler}" data-axis="${axis.id}" data-opt="${option.id}" aria-pressed="${chosen(option.id)}"><span class="opt-name">${option.label}</span></button>`,
    );
  }
  return html`<div class="axis"><div class="axis-head"><span>${axis.label}</span><span class="count">${offered.length}</span></div><div class="opts">${buttons}</div></div>`;
}

export function expressionHtml(character, pick) {
  const total = character.expressions.filter((e) => e.hidden !== true).length;
  if (total === 0) {
    const hidden = character.expressions.length;
    if (hidden === 0) return html``;
    return html`<div class="axis"><div class="axis-head"><span>Expression</span><span class="count">0/${hidden}</span></div><p class="axis-empty">${hidden} expressions imported, all hidden — open Edit to show them.</p></div>`;
  }
  const needle = pick.filter.toLowerCase();
  const shown = character.expressions.filter((e) => !pick.isConcealed(e) && e.id.toLowerCase().includes(needle));
  const buttons = shown.map((e) => {
    const spoiler = pick.isVeiled(e) ? ' spoiler' : '';
    return html`<button type="button" class="exp${spoiler}" data-exp="${e.id}" aria-pressed="${e.id === pick.expression}"><span class="exp-name">${e.label}</span></button>`;
  });
  return html`<div class="axis"><div class="axis-head"><span>Expression</span><span class="count">${shown.length}/${total}</span></div><input type="text" class="search" id="sprite-filter" placeholder="Filter expressions…" value="${pick.filter}"><div class="exp-grid">${buttons}</div></div>`;
}

// The axes that the panel offers: not those another axis subsumes, nor the
// expression axis, whose choices the expression grid makes.
export function panelHtml(character, pick) {
  const subsumed = subsumedAxisIds(character);
  const axes = character.axes.filter((axis) => !subsumed.has(axis.id) && !isExpressionAxis(character, axis));
  return html`${axes.map((axis) => axisHtml(character, axis, pick))}${expressionHtml(character, pick)}`;
}

// The expression axis gets no chip: its entry keeps its default while the chosen
// expression, which its chip of its own names, is drawn in its place.
export function chipsHtml(character, pick) {
  const chips = [];
  for (const axis of character.axes.filter((a) => !isExpressionAxis(character, a))) {
    const entry = pick.selection[axis.id];
    const ids = Array.isArray(entry) ? entry : typeof entry === 'string' && entry !== '' ? [entry] : [];
    const labels = ids.map((id) => axis.options.find((o) => o.id === id)?.label).filter((l) => l !== undefined);
    if (labels.length > 0) {
      chips.push(html`<span class="combo-chip"><i>${axis.label}</i> ${labels.join(' + ')}</span>`);
    }
  }
  const expression = character.expressions.find((e) => e.id === pick.expression);
  if (expression) chips.push(html`<span class="combo-chip"><i>Expression</i> ${expression.label}</span>`);
  return html`${chips}`;
}

// A Live2D character gets a canvas with its status line; a composite one its layers
// under the stage's `transform`.
export function stageArtHtml(gameSlug, prefix, character, pick, transform) {
  if (character.kind === 'live2d') {
    return html`<div class="sprite-stage-art"><canvas class="sprite-canvas" id="l2d-canvas"></canvas><div class="sprite-l2d-status" id="l2d-status">Loading ${character.name}…</div></div><p class="sprite-l2d-note" id="l2d-note" hidden>${MESHLESS_NOTE}</p>`;
  }
  const composed = composeSprite(character, pick.selection, pick.expression);
  return html`<div class="sprite-stage-art" style="transform: ${transform}">${compositeHtml(gameSlug, prefix, composed)}</div>`;
}

export function castHtml(characters, currentId) {
  const rows = characters.map((c) => {
    const variant = typeof c.variant === 'string' ? html`<span class="cast-sub">${c.variant}</span>` : '';
    return html`<button type="button" class="cast-row" data-char="${c.id}" aria-pressed="${c.id === currentId}"><span class="cast-face">${[...c.name][0]}</span><span class="cast-meta"><span class="cast-name">${c.name}</span>${variant}</span><span class="cast-kind">${c.kind === 'live2d' ? 'L2D' : 'PNG'}</span></button>`;
  });
  return html`${rows}`;
}

// The whole view for one character of `manifest`, its stage at `zoom` per cent.
export function spriteViewHtml({ games, currentSlug, manifest, character, pick, zoom, transform }) {
  const c = character;
  return html`<div class="sprite-view"><aside class="sprite-cast">${gameBarHtml(games, currentSlug)}<div class="cast-label">Cast</div><div class="cast-list">${castHtml(manifest.characters, c.id)}</div><div id="sprite-import-host"></div></aside><section class="sprite-stage">${stageArtHtml(manifest.gameSlug, manifest.assets.prefix, c, pick, transform)}<div class="sprite-combo">${chipsHtml(c, pick)}</div><div class="sprite-tools"><button type="button" class="tool" data-zoom="-20">−</button><button type="button" class="tool wide" data-zoom="reset">${zoom}%</button><button type="button" class="tool" data-zoom="20">+</button></div></section><aside class="sprite-panel"><div class="panel-head"><div class="name">${c.name}</div><div class="kind">${c.kind === 'live2d' ? 'Live2D' : 'Composite'}</div></div><div class="panel-scroll">${panelHtml(c, pick)}</div></aside></div>`;
}
