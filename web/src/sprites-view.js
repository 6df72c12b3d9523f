// The "sprites" view: the installed games' character sprites, one game at a time.
// The cast on the left, the chosen character on a stage in the middle (stacked
// images, or a Live2D model on a canvas), and on the right the panel that combines
// its options and picks an expression. Spoilers are veiled until clicked, or left
// out while the spoiler setting is on.

import { spriteManifestGet, spritePublishedGet } from './bridge.js';
import { hideSpoilers, setSpriteGameSlug, spriteGameSlug } from './preferences.js';
import { navigateTo, setActiveNav } from './shell.js';
import { Latest, ModelSlot } from './sprite-loads.js';
import { chipsHtml, emptyViewHtml, panelHtml, spriteViewHtml } from './sprite-markup.js';
import { StageView, bindStageGestures } from './sprite-stage.js';
import { composeSprite, concealedWhen, defaultExpression, defaultSelection, spriteUrl } from './sprites.js';
import { store } from './store.js';
import { withTimeLimit } from './time-limit.js';
import { isCurrentView, leaveView, onViewCleanup, viewGeneration } from './view-life.js';

const RENDER_CHECK_MS = 300;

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
    container.innerHTML = emptyViewHtml(games, currentSlug);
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
  };
  const view = new StageView();
  // The Live2D model on the stage, the showings of the current choice on it, and the
  // composite figure's layer updates: of each, only the latest counts.
  const model = new ModelSlot();
  const showings = new Latest();
  const layerUpdates = new Latest();

  const character = () => manifest.characters.find((c) => c.id === state.charId);
  const pick = () => ({
    selection: state.selection,
    expression: state.expression,
    filter: state.filter,
    isConcealed,
    isVeiled: (item) => item.spoiler === true && !state.revealed.has(`${state.charId}:${item.id}`),
  });

  // Ends the model for good. Its canvas leaves the page first, so that it gives up
  // its WebGL context too instead of holding it until it is collected.
  function retireModel() {
    container.querySelector('#l2d-canvas')?.remove();
    model.drop();
  }

  onViewCleanup(() => {
    showings.close();
    layerUpdates.close();
    container.querySelector('#l2d-canvas')?.remove();
    model.close();
    container.removeEventListener('click', onControl);
    container.removeEventListener('input', onInput);
  });

  function drawView() {
    const c = character();
    container.innerHTML = spriteViewHtml({
      games,
      currentSlug,
      manifest,
      character: c,
      pick: pick(),
      zoom: view.zoom,
      transform: view.transform(),
    });
    const stage = container.querySelector('.sprite-stage');
    bindStageGestures(stage, { onDrag: (dx, dy) => onDrag(stage, dx, dy), onWheel });
    if (c.kind === 'live2d') showLive2d();
  }

  function setStatus(text) {
    const status = container.querySelector('#l2d-status');
    if (!status) return;
    status.hidden = false;
    status.textContent = text;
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
    const current = showings.take();
    try {
      const loader = await modelLoader();
      if (!current()) return;
      let handle = model.handle;
      if (!model.shows(composed.model, canvas)) {
        const start = () => loader.loadModel(gameSlug, prefix, composed.model, canvas, c.idleMotion);
        // A new model says in its status line how long it took to load.
        const onShown = (loadMs, isNewModel) => {
          const status = container.querySelector('#l2d-status');
          if (isNewModel && status) status.textContent = `${c.name} · loaded in ${loadMs} ms`;
        };
        handle = await model.handleFor(composed.model, canvas, start, onShown);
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
        if (!current() || model.handle !== handle) return;
      }
      handle.setParams(params);
      handle.start();
      const status = container.querySelector('#l2d-status');
      if (status) status.hidden = true;
      const note = container.querySelector('#l2d-note');
      if (note && !loader.drawsMeshAnimation) note.hidden = false;
      setTimeout(() => {
        if (model.handle === handle && handle.error()) setStatus(`Render error: ${handle.error()}`);
      }, RENDER_CHECK_MS);
    } catch (err) {
      if (current()) setStatus(`Couldn't load ${c.name}: ${String(err)}`);
    }
  }

  // Swaps the figure's layers once all wanted images have decoded.
  async function updateComposite() {
    const art = container.querySelector('.sprite-stage-art');
    const figure = art?.querySelector('.sprite-figure');
    if (!art || !figure) return;
    const composed = composeSprite(character(), state.selection, state.expression);
    const wanted = composed.layers.map((layer) => spriteUrl(gameSlug, prefix, layer));
    const current = layerUpdates.take();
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
    if (!current()) return;
    figure.replaceChildren(...images);
    art.style.transform = view.transform();
  }

  function refreshPanel() {
    const scroll = container.querySelector('.panel-scroll');
    const top = scroll.scrollTop;
    scroll.innerHTML = panelHtml(character(), pick());
    scroll.scrollTop = top;
    container.querySelector('.sprite-combo').innerHTML = chipsHtml(character(), pick());
    if (character().kind === 'live2d') showLive2d();
    else updateComposite();
  }

  function showZoom() {
    const reset = container.querySelector('[data-zoom="reset"]');
    if (reset) reset.textContent = `${view.zoom}%`;
  }

  function applyZoom() {
    showZoom();
    if (character().kind === 'live2d') {
      model.handle?.setZoom(view.zoom / 100);
      return;
    }
    const art = container.querySelector('.sprite-stage-art');
    if (art) art.style.transform = view.transform();
  }

  function onZoom(value) {
    if (value !== 'reset') {
      view.zoomBy(Number(value));
      applyZoom();
      return;
    }
    view.reset();
    if (character().kind !== 'live2d') {
      applyZoom();
      return;
    }
    showZoom();
    model.handle?.resetView();
  }

  // A Live2D model pans itself, by fractions of the stage; a composite figure moves.
  function onDrag(stage, dx, dy) {
    if (character().kind === 'live2d') {
      model.handle?.panBy((dx / stage.clientWidth) * 2, (-dy / stage.clientHeight) * 2);
      return;
    }
    view.panBy(dx, dy);
    const art = container.querySelector('.sprite-stage-art');
    if (art) art.style.transform = view.transform();
  }

  function onWheel(deltaY) {
    view.wheel(deltaY);
    applyZoom();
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
    showings.cancel();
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

  container.addEventListener('click', onControl);
  container.addEventListener('input', onInput);
  drawView();
}
