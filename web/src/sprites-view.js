// The "sprites" view: the installed games' character sprites, one game at a time.
// The cast on the left, the chosen character on a stage in the middle (stacked
// images, or a Live2D model on a canvas), and on the right the panel that combines
// its options and picks an expression. Spoilers are veiled until clicked, or left
// out while the spoiler setting is on.

import { spriteManifestGet, spritePublishedGet } from './bridge.js';
import { escapeHtml, shownTitle } from './format.js';
import { hideSpoilers, setSpriteGameSlug, spriteGameSlug } from './preferences.js';
import { navigateTo, setActiveNav } from './shell.js';
import {
  composeSprite,
  compositeHtml,
  concealedWhen,
  defaultExpression,
  defaultSelection,
  isExpressionAxis,
  spriteUrl,
  subsumedAxisIds,
} from './sprites.js';
import { store } from './store.js';
import { withTimeLimit } from './time-limit.js';
import { isCurrentView, leaveView, onViewCleanup, viewGeneration } from './view-life.js';

const ZOOM_MIN = 40;
const ZOOM_MAX = 400;
const WHEEL_STEP = 10;
const RENDER_CHECK_MS = 300;
// The stage's one line for a runtime that draws each texture sheet whole.
const MESHLESS_NOTE = 'This model is shown without its mesh animation.';

const clampZoom = (zoom) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));

// The model loader, imported on first use and shared by every showing after that; a
// failed import is tried again by the next showing.
let loaderModule = null;
function modelLoader() {
  loaderModule ??= import('./live2d-loader.js').catch((err) => {
    loaderModule = null;
    throw err;
  });
  return loaderModule;
}

// A game's manifest text: the published one, else the local one, else none.
async function manifestText(slug, osFamily) {
  try {
    // A site that never answers must not keep the view from drawing.
    const published = await withTimeLimit(spritePublishedGet(slug, osFamily));
    if (typeof published === 'string') return published;
  } catch {
    // Fall back to the local manifest.
  }
  try {
    const local = await spriteManifestGet(slug);
    return typeof local === 'string' ? local : null;
  } catch {
    return null;
  }
}

function parseManifest(text, validateManifest) {
  if (text === null) return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const result = validateManifest(value);
  return result.ok ? result.manifest : null;
}

// Finds the installed games with a valid manifest, picks one, drops the characters
// whose files this install lacks, and draws the view, unless it was left meanwhile.
export async function openSpritesView(container, games, osFamily) {
  const taken = viewGeneration();
  try {
    const { validateManifest } = await import('./manifest.js');
    const stored = spriteGameSlug();
    const candidates = games.filter((game) => store.get(game.slug).installedVersion !== undefined);
    const offered = [];
    for (const game of candidates) {
      if (!isCurrentView(taken)) return;
      if (parseManifest(await manifestText(game.slug, osFamily), validateManifest)) offered.push(game);
    }
    const slug = offered.some((game) => game.slug === stored) ? stored : (offered[0]?.slug ?? '');
    let manifest = slug === '' ? null : parseManifest(await manifestText(slug, osFamily), validateManifest);
    if (manifest) {
      const { filterAvailable } = await import('./available.js');
      const prefix = manifest.assets.prefix;
      const probe = async (path) => (await fetch(spriteUrl(slug, prefix, path))).ok;
      const { manifest: kept, dropped } = await filterAvailable(manifest, probe);
      if (dropped.length > 0) console.log(`sprites: ${slug} — not in this install: ${dropped.join(', ')}`);
      manifest = kept;
    }
    if (isCurrentView(taken)) renderSprites(container, manifest, offered, slug);
  } catch {
    if (isCurrentView(taken)) renderSprites(container, null, games, '');
  }
}

function coverHtml(game) {
  return game?.cover
    ? `<img class="gp-cover" src="${escapeHtml(game.cover)}" alt="">`
    : '<span class="gp-cover gp-cover-blank"></span>';
}

function gameBarHtml(games, currentSlug) {
  const current = games.find((game) => game.slug === currentSlug);
  const title = `<span class="gp-title">${escapeHtml(current ? shownTitle(current.title) : 'Sprites')}</span>`;
  if (games.length < 2) {
    return `<div class="sprite-gamebar"><div class="gp-btn gp-static">${coverHtml(current)}${title}</div></div>`;
  }
  const items = games
    .map((game) => {
      const selected = game.slug === currentSlug;
      const tick = selected ? '<span class="gp-tick">✓</span>' : '';
      return `<button type="button" class="gp-item" role="option" aria-selected="${selected}" data-game="${escapeHtml(game.slug)}">${coverHtml(game)}<span class="gp-title">${escapeHtml(shownTitle(game.title))}</span>${tick}</button>`;
    })
    .join('');
  return `<div class="sprite-gamebar"><button type="button" id="sprite-game" class="gp-btn" aria-haspopup="listbox" aria-expanded="false">${coverHtml(current)}${title}<span class="gp-caret">▾</span></button><div id="sprite-game-menu" class="gp-menu" role="listbox" aria-label="Game" hidden>${items}</div></div>`;
}

function emptyHtml(games, currentSlug) {
  return `<div class="tab-view view-enter"><div class="tab-header"><h2>Sprites</h2><p class="tab-sub">Browse your characters — every pose, outfit, hairstyle and expression.</p></div>${gameBarHtml(games, currentSlug)}<div class="sprite-empty"><p class="sprite-empty-lead">Nothing to show yet.</p><p>Sprites are read from the games on your machine, and not every game has a sprite set. Install a game from <b>Browse all</b> and its cast appears here once one is published for it.</p></div><div id="sprite-import-host"></div></div>`;
}

// The game picker's menu: opened and closed by its button, closed by any other
// click in the view or by Escape; an item stores its game and opens the view anew.
function bindGamePicker(container) {
  const menu = () => container.querySelector('#sprite-game-menu');
  const setOpen = (open) => {
    const list = menu();
    if (!list) return;
    list.hidden = !open;
    container.querySelector('#sprite-game')?.setAttribute('aria-expanded', String(open));
  };
  const onClick = (event) => {
    const item = event.target.closest('.gp-item');
    if (item && container.contains(item)) {
      setOpen(false);
      setSpriteGameSlug(item.dataset.game ?? '');
      navigateTo('sprites');
      return;
    }
    const button = event.target.closest('#sprite-game');
    if (button && container.contains(button)) {
      setOpen(menu()?.hidden ?? false);
      return;
    }
    setOpen(false);
  };
  const onKey = (event) => {
    if (event.key === 'Escape') setOpen(false);
  };
  container.addEventListener('click', onClick);
  document.addEventListener('keydown', onKey);
  onViewCleanup(() => {
    container.removeEventListener('click', onClick);
    document.removeEventListener('keydown', onKey);
  });
}

// Draws the view for one game and binds its controls. A null manifest, or one
// without characters, draws the empty state.
export function renderSprites(container, manifest, games, currentSlug) {
  leaveView();
  setActiveNav('sprites');
  container.scrollTop = 0;
  bindGamePicker(container);
  if (!manifest || manifest.characters.length === 0) {
    container.innerHTML = emptyHtml(games, currentSlug);
    return;
  }

  const gameSlug = manifest.gameSlug;
  const prefix = manifest.assets.prefix;
  const isConcealed = concealedWhen(hideSpoilers());
  const first = manifest.characters[0];
  const state = {
    charId: first.id,
    selection: defaultSelection(first, isConcealed),
    expression: defaultExpression(first, isConcealed),
    revealed: new Set(),
    filter: '',
    zoom: 100,
  };
  const pan = { x: 0, y: 0 };
  // The Live2D model on the stage: {path, handle}. Loads are numbered: a load that
  // finishes after a newer one started, after a character switch or after the view
  // was left destroys its handle. `pendingLoad` is the newest load in flight.
  let live = null;
  let loads = 0;
  let pendingLoad = null;
  let showings = 0;
  let layerUpdates = 0;
  let left = false;

  const character = () => manifest.characters.find((c) => c.id === state.charId);
  const veiled = (item) => item.spoiler === true && !state.revealed.has(`${state.charId}:${item.id}`);

  function dropModel() {
    loads += 1;
    pendingLoad = null;
    live?.handle.destroy();
    live = null;
  }

  // Ends the model for good. Its canvas leaves the page first, so that it gives up
  // its WebGL context too instead of holding it until it is collected.
  function retireModel() {
    container.querySelector('#l2d-canvas')?.remove();
    dropModel();
  }

  onViewCleanup(() => {
    left = true;
    retireModel();
    container.removeEventListener('click', onControl);
    container.removeEventListener('input', onInput);
  });

  function axisHtml(c, axis) {
    const offered = axis.options.filter((o) => !isConcealed(o));
    const label = escapeHtml(axis.label);
    if (offered.length === 0) {
      const hidden = axis.options.filter((o) => o.hidden === true).length;
      const line =
        hidden > 0
          ? `${hidden} option${hidden === 1 ? '' : 's'} imported, all hidden — open Edit to show them.`
          : `Not defined for ${c.name}.`;
      return `<div class="axis"><div class="axis-head"><span>${label}</span></div><p class="axis-empty">${escapeHtml(line)}</p></div>`;
    }
    const entry = state.selection[axis.id];
    const chosen = (id) => (Array.isArray(entry) ? entry.includes(id) : entry === id);
    const data = `data-axis="${escapeHtml(axis.id)}"`;
    let buttons = '';
    if (axis.optional === true) {
      const none = entry === '' || (Array.isArray(entry) && entry.length === 0);
      buttons += `<button type="button" class="opt opt-none" ${data} data-opt="" aria-pressed="${none}"><span class="opt-name">None</span></button>`;
    }
    for (const option of offered) {
      const spoiler = veiled(option) ? ' spoiler' : '';
      buttons += `<button type="button" class="opt${spoiler}" ${data} data-opt="${escapeHtml(option.id)}" aria-pressed="${chosen(option.id)}"><span class="opt-name">${escapeHtml(option.label)}</span></button>`;
    }
    return `<div class="axis"><div class="axis-head"><span>${label}</span><span class="count">${offered.length}</span></div><div class="opts">${buttons}</div></div>`;
  }

  function expressionHtml(c) {
    const total = c.expressions.filter((e) => e.hidden !== true).length;
    if (total === 0) {
      const hidden = c.expressions.length;
      if (hidden === 0) return '';
      return `<div class="axis"><div class="axis-head"><span>Expression</span><span class="count">0/${hidden}</span></div><p class="axis-empty">${hidden} expressions imported, all hidden — open Edit to show them.</p></div>`;
    }
    const needle = state.filter.toLowerCase();
    const shown = c.expressions.filter((e) => !isConcealed(e) && e.id.toLowerCase().includes(needle));
    const buttons = shown
      .map((e) => {
        const spoiler = veiled(e) ? ' spoiler' : '';
        return `<button type="button" class="exp${spoiler}" data-exp="${escapeHtml(e.id)}" aria-pressed="${e.id === state.expression}"><span class="exp-name">${escapeHtml(e.label)}</span></button>`;
      })
      .join('');
    return `<div class="axis"><div class="axis-head"><span>Expression</span><span class="count">${shown.length}/${total}</span></div><input type="text" class="search" id="sprite-filter" placeholder="Filter expressions…" value="${escapeHtml(state.filter)}"><div class="exp-grid">${buttons}</div></div>`;
  }

  function panelHtml() {
    const c = character();
    const subsumed = subsumedAxisIds(c);
    const axes = c.axes.filter((axis) => !subsumed.has(axis.id) && !isExpressionAxis(c, axis));
    return axes.map((axis) => axisHtml(c, axis)).join('') + expressionHtml(c);
  }

  // The expression axis gets no chip: its entry keeps its default while the chosen
  // expression, which its chip of its own names, is drawn in its place.
  function chipsHtml() {
    const c = character();
    const chips = [];
    for (const axis of c.axes.filter((a) => !isExpressionAxis(c, a))) {
      const entry = state.selection[axis.id];
      const ids = Array.isArray(entry) ? entry : typeof entry === 'string' && entry !== '' ? [entry] : [];
      const labels = ids.map((id) => axis.options.find((o) => o.id === id)?.label).filter((l) => l !== undefined);
      if (labels.length > 0) {
        chips.push(`<span class="combo-chip"><i>${escapeHtml(axis.label)}</i> ${escapeHtml(labels.join(' + '))}</span>`);
      }
    }
    const expression = c.expressions.find((e) => e.id === state.expression);
    if (expression) chips.push(`<span class="combo-chip"><i>Expression</i> ${escapeHtml(expression.label)}</span>`);
    return chips.join('');
  }

  const figureTransform = () => `translate(${pan.x}px, ${pan.y}px) scale(${state.zoom / 100})`;

  function stageArtHtml(c) {
    if (c.kind === 'live2d') {
      return `<div class="sprite-stage-art"><canvas class="sprite-canvas" id="l2d-canvas"></canvas><div class="sprite-l2d-status" id="l2d-status">Loading ${escapeHtml(c.name)}…</div></div><p class="sprite-l2d-note" id="l2d-note" hidden>${escapeHtml(MESHLESS_NOTE)}</p>`;
    }
    const composed = composeSprite(c, state.selection, state.expression);
    return `<div class="sprite-stage-art" style="transform: ${figureTransform()}">${compositeHtml(gameSlug, prefix, composed)}</div>`;
  }

  function castHtml() {
    return manifest.characters
      .map((c) => {
        const variant = typeof c.variant === 'string' ? `<span class="cast-sub">${escapeHtml(c.variant)}</span>` : '';
        const initial = escapeHtml([...c.name][0]);
        return `<button type="button" class="cast-row" data-char="${escapeHtml(c.id)}" aria-pressed="${c.id === state.charId}"><span class="cast-face">${initial}</span><span class="cast-meta"><span class="cast-name">${escapeHtml(c.name)}</span>${variant}</span><span class="cast-kind">${c.kind === 'live2d' ? 'L2D' : 'PNG'}</span></button>`;
      })
      .join('');
  }

  function drawView() {
    const c = character();
    container.innerHTML = `<div class="sprite-view"><aside class="sprite-cast">${gameBarHtml(games, currentSlug)}<div class="cast-label">Cast</div><div class="cast-list">${castHtml()}</div><div id="sprite-import-host"></div></aside><section class="sprite-stage">${stageArtHtml(c)}<div class="sprite-combo">${chipsHtml()}</div><div class="sprite-tools"><button type="button" class="tool" data-zoom="-20">−</button><button type="button" class="tool wide" data-zoom="reset">${state.zoom}%</button><button type="button" class="tool" data-zoom="20">+</button></div></section><aside class="sprite-panel"><div class="panel-head"><div class="name">${escapeHtml(c.name)}</div><div class="kind">${c.kind === 'live2d' ? 'Live2D' : 'Composite'}</div></div><div class="panel-scroll">${panelHtml()}</div></aside></div>`;
    bindStage(container.querySelector('.sprite-stage'));
    if (c.kind === 'live2d') showLive2d();
  }

  function setStatus(text) {
    const status = container.querySelector('#l2d-status');
    if (!status) return;
    status.hidden = false;
    status.textContent = text;
  }

  // One load of a model into a canvas; answers its handle, or null when the load
  // was overtaken (its handle is destroyed then). `announce` writes the load time
  // into the status line.
  function loadInto(loader, c, path, canvas, announce) {
    const number = ++loads;
    const promise = loader.loadModel(gameSlug, prefix, path, canvas, c.idleMotion).then(({ handle, loadMs }) => {
      if (number !== loads || left) {
        handle.destroy();
        return null;
      }
      pendingLoad = null;
      live = { path, handle };
      const status = container.querySelector('#l2d-status');
      if (announce && status) status.textContent = `${c.name} · loaded in ${loadMs} ms`;
      return handle;
    });
    pendingLoad = { path, canvas, promise };
    // A failed load is not waited for again; the next showing starts a new one.
    promise.catch(() => {
      if (pendingLoad?.promise === promise) pendingLoad = null;
    });
    return promise;
  }

  // The model of the current choice on the stage's canvas, loaded when it is not
  // there yet (a load of the same model into the same canvas still in flight is
  // waited for), then posed with the options' parameters and the expression.
  async function showLive2d() {
    const canvas = container.querySelector('#l2d-canvas');
    if (!canvas) return;
    const c = character();
    const composed = composeSprite(c, state.selection, state.expression);
    if (!composed.model) {
      setStatus(`${c.name} has no model file in the manifest.`);
      return;
    }
    const showing = ++showings;
    const current = () => showing === showings && !left;
    try {
      const loader = await modelLoader();
      if (!current()) return;
      let handle = live?.handle;
      if (!live || live.path !== composed.model || handle.canvas !== canvas) {
        if (pendingLoad && pendingLoad.path === composed.model && pendingLoad.canvas === canvas) {
          handle = await pendingLoad.promise;
        } else {
          const announce = live?.path !== composed.model;
          dropModel();
          handle = await loadInto(loader, c, composed.model, canvas, announce);
        }
        if (handle === null || !current()) return;
      }
      let params = { ...composed.params };
      const expression = c.expressions.find((e) => e.id === state.expression);
      if (expression?.file) {
        try {
          const entries = await loader.loadExpression(gameSlug, prefix, expression.file);
          params = loader.applyExpression(params, entries, handle.parameterRanges());
        } catch {
          // The model shows without the expression.
        }
        if (!current() || live?.handle !== handle) return;
      }
      handle.setParams(params);
      handle.start();
      const status = container.querySelector('#l2d-status');
      if (status) status.hidden = true;
      const note = container.querySelector('#l2d-note');
      if (note && !loader.drawsMeshAnimation) note.hidden = false;
      setTimeout(() => {
        if (live?.handle === handle && handle.error()) setStatus(`Render error: ${handle.error()}`);
      }, RENDER_CHECK_MS);
    } catch (err) {
      if (current()) setStatus(`Couldn't load ${c.name}: ${String(err)}`);
    }
  }

  // Swaps the figure's layers once all wanted images have decoded; only the newest
  // update may do so.
  async function updateComposite() {
    const art = container.querySelector('.sprite-stage-art');
    const figure = art?.querySelector('.sprite-figure');
    if (!art || !figure) return;
    const composed = composeSprite(character(), state.selection, state.expression);
    const wanted = composed.layers.map((layer) => spriteUrl(gameSlug, prefix, layer));
    const number = ++layerUpdates;
    const spare = [...figure.querySelectorAll('img')];
    const images = wanted.map((address) => {
      const reused = spare.findIndex((img) => img.getAttribute('src') === address);
      if (reused >= 0) return spare.splice(reused, 1)[0];
      const img = document.createElement('img');
      img.className = 'sprite-layer';
      img.alt = '';
      img.draggable = false;
      img.src = address;
      return img;
    });
    await Promise.all(images.map((img) => img.decode().catch(() => {})));
    if (number !== layerUpdates) return;
    figure.replaceChildren(...images);
    art.style.transform = figureTransform();
  }

  function refreshPanel() {
    const scroll = container.querySelector('.panel-scroll');
    const top = scroll.scrollTop;
    scroll.innerHTML = panelHtml();
    scroll.scrollTop = top;
    container.querySelector('.sprite-combo').innerHTML = chipsHtml();
    if (character().kind === 'live2d') showLive2d();
    else updateComposite();
  }

  function showZoom() {
    const reset = container.querySelector('[data-zoom="reset"]');
    if (reset) reset.textContent = `${state.zoom}%`;
  }

  function applyZoom() {
    showZoom();
    if (character().kind === 'live2d') {
      live?.handle.setZoom(state.zoom / 100);
      return;
    }
    const art = container.querySelector('.sprite-stage-art');
    if (art) art.style.transform = figureTransform();
  }

  function onZoom(value) {
    if (value !== 'reset') {
      state.zoom = clampZoom(state.zoom + Number(value));
      applyZoom();
      return;
    }
    state.zoom = 100;
    pan.x = 0;
    pan.y = 0;
    if (character().kind !== 'live2d') {
      applyZoom();
      return;
    }
    showZoom();
    live?.handle.resetView();
  }

  function onOption(button) {
    const axis = character().axes.find((a) => a.id === button.dataset.axis);
    if (!axis) return;
    const optionId = button.dataset.opt ?? '';
    if (button.classList.contains('spoiler')) {
      state.revealed.add(`${state.charId}:${optionId}`);
      refreshPanel();
      return;
    }
    if (axis.type === 'multi') {
      const list = Array.isArray(state.selection[axis.id]) ? state.selection[axis.id] : [];
      if (optionId === '') state.selection[axis.id] = [];
      else if (list.includes(optionId)) state.selection[axis.id] = list.filter((id) => id !== optionId);
      else state.selection[axis.id] = [...list, optionId];
    } else {
      if (state.selection[axis.id] === optionId) return;
      state.selection[axis.id] = optionId;
    }
    refreshPanel();
  }

  function onExpression(button) {
    const id = button.dataset.exp;
    if (button.classList.contains('spoiler')) {
      state.revealed.add(`${state.charId}:${id}`);
      refreshPanel();
      return;
    }
    if (id === state.expression) return;
    state.expression = id;
    refreshPanel();
  }

  function onCharacter(id) {
    if (id === state.charId) return;
    const next = manifest.characters.find((c) => c.id === id);
    if (!next) return;
    state.charId = id;
    state.selection = defaultSelection(next, isConcealed);
    state.expression = defaultExpression(next, isConcealed);
    state.filter = '';
    // Showings of the previous character still under way end where they are.
    showings += 1;
    retireModel();
    drawView();
  }

  function onControl(event) {
    const target = event.target.closest('[data-char],[data-axis],[data-exp],[data-zoom]');
    if (!target || !container.contains(target)) return;
    if (target.dataset.char !== undefined) onCharacter(target.dataset.char);
    else if (target.dataset.axis !== undefined) onOption(target);
    else if (target.dataset.exp !== undefined) onExpression(target);
    else onZoom(target.dataset.zoom);
  }

  function onInput(event) {
    if (event.target.id !== 'sprite-filter') return;
    state.filter = event.target.value;
    refreshPanel();
    const field = container.querySelector('#sprite-filter');
    if (!field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }

  function bindStage(stage) {
    let drag = null;
    stage.addEventListener('pointerdown', (event) => {
      // The tools and the chips' own scroll bar take their presses themselves.
      if (event.button !== 0 || event.target.closest('.sprite-tools, .sprite-combo')) return;
      drag = { x: event.clientX, y: event.clientY, pointer: event.pointerId };
      stage.setPointerCapture?.(event.pointerId);
      stage.classList.add('is-dragging');
    });
    stage.addEventListener('pointermove', (event) => {
      if (!drag || event.pointerId !== drag.pointer) return;
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      drag.x = event.clientX;
      drag.y = event.clientY;
      if (character().kind === 'live2d') {
        live?.handle.panBy((dx / stage.clientWidth) * 2, (-dy / stage.clientHeight) * 2);
        return;
      }
      pan.x += dx;
      pan.y += dy;
      const art = container.querySelector('.sprite-stage-art');
      if (art) art.style.transform = figureTransform();
    });
    const endDrag = (event) => {
      if (!drag || event.pointerId !== drag.pointer) return;
      if (stage.hasPointerCapture?.(event.pointerId)) stage.releasePointerCapture(event.pointerId);
      drag = null;
      stage.classList.remove('is-dragging');
    };
    stage.addEventListener('pointerup', endDrag);
    stage.addEventListener('pointercancel', endDrag);
    stage.addEventListener(
      'wheel',
      (event) => {
        // Over the chips the wheel scrolls their row.
        if (event.target.closest('.sprite-combo')) return;
        event.preventDefault();
        state.zoom = clampZoom(state.zoom + (event.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP));
        applyZoom();
      },
      { passive: false },
    );
  }

  container.addEventListener('click', onControl);
  container.addEventListener('input', onInput);
  drawView();
}
