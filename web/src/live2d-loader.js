// Turns a Live2D model of an installed game into a live figure on a canvas: its
// files come through the "sprite" scheme, the framework animates it (idle motion,
// breathing, blinking, physics) under the parameters the viewer asks for, and it is
// drawn with the viewer's zoom and pan. Loaded on demand by the sprite view.

import { CubismBreath, BreathParameterData } from './live2d/breath.js';
import { CubismEyeBlink } from './live2d/eye-blink.js';
import { CubismFramework, LogLevel, idOf } from './live2d/framework.js';
import { CubismMatrix44, CubismModelMatrix } from './live2d/matrix.js';
import { CubismMoc } from './live2d/model.js';
import { CubismMotion, CubismMotionManager } from './live2d/motion.js';
import { CubismPhysics } from './live2d/physics.js';
import { CubismRenderer_WebGL, DEFORMS_MESHES } from './live2d/renderer.js';
import { spriteUrl } from './sprites.js';

const CLIPPING_MASK_BUFFER_SIZE = 2048;
const CLIPPING_MASK_BUFFERS = 2;
const FIRST_STEP_SECONDS = 0.016;
const MAX_STEP_SECONDS = 0.1;
const ZOOM_MIN = 0.2;
const ZOOM_MAX = 6;
const IDLE_PRIORITY = 1;
const OTHER_PRIORITY = 2;
// id, offset, peak, cycle (s), weight
const BREATHING = [
  ['ParamAngleX', 0, 15, 6.5345, 0.5],
  ['ParamAngleY', 0, 8, 3.5345, 0.5],
  ['ParamAngleZ', 0, 10, 5.5345, 0.5],
  ['ParamBodyAngleX', 0, 4, 15.5345, 0.5],
  ['ParamBreath', 0.5, 0.5, 3.2345, 0.5],
];

// False while the runtime draws each texture sheet whole, without mesh animation.
export const drawsMeshAnimation = DEFORMS_MESHES;

// Paths inside the manifest's asset prefix.

function parentPath(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

function joinPath(folder, name) {
  return folder === '' ? name : `${folder}/${name}`;
}

// Fetching, with texts that name the file and its address.

async function fetchOk(address, label) {
  let response;
  try {
    response = await fetch(address);
  } catch (err) {
    throw new Error(`could not read ${label} (${String(err)}) — ${address}`);
  }
  if (!response.ok) throw new Error(`${label} returned ${response.status} — ${address}`);
  return response;
}

async function fetchJson(address, label = 'file') {
  const response = await fetchOk(address, label);
  try {
    return await response.json();
  } catch (err) {
    throw new Error(`${label} is not valid JSON (${String(err)}) — ${address}`);
  }
}

async function fetchBytes(address, label) {
  const response = await fetchOk(address, label);
  try {
    return new Uint8Array(await response.arrayBuffer());
  } catch (err) {
    throw new Error(`${label} could not be read to the end (${String(err)}) — ${address}`);
  }
}

function loadImage(address) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`texture failed: ${address}`));
    image.src = address;
  });
}

// A texture is sought first as the "2048.webp" or "4096.webp" of its folder.
async function loadTextureImage(gameSlug, prefix, texturePath) {
  const folder = parentPath(texturePath);
  for (const name of ['2048.webp', '4096.webp']) {
    try {
      return await loadImage(spriteUrl(gameSlug, prefix, joinPath(folder, name)));
    } catch {
      // Not there: the next candidate.
    }
  }
  return loadImage(spriteUrl(gameSlug, prefix, texturePath));
}

function eyeBlinkIdsOf(settings) {
  const groups = Array.isArray(settings?.Groups) ? settings.Groups : [];
  const group = groups.find((g) => g?.Name === 'EyeBlink');
  return Array.isArray(group?.Ids) ? group.Ids.filter((id) => typeof id === 'string') : [];
}

export async function loadModel(gameSlug, prefix, modelPath, canvas, idleMotion) {
  const started = performance.now();
  const folder = parentPath(modelPath);
  const address = (path) => spriteUrl(gameSlug, prefix, path);
  const settings = await fetchJson(address(modelPath), `model ${modelPath}`);
  const references = settings?.FileReferences;
  const mocName = references?.Moc;
  if (typeof mocName !== 'string' || mocName === '') throw new Error(`${modelPath} names no Moc`);
  const mocPath = joinPath(folder, mocName);
  const texturePaths = Array.isArray(references.Textures) ? references.Textures.map(String) : [];
  const [mocBytes, ...images] = await Promise.all([
    fetchBytes(address(mocPath), `moc ${mocPath}`),
    ...texturePaths.map((path) => loadTextureImage(gameSlug, prefix, joinPath(folder, path))),
  ]);
  const handle = createModelHandle(mocBytes, images, canvas, eyeBlinkIdsOf(settings));
  if (typeof references.Physics === 'string' && references.Physics !== '') {
    const physicsPath = joinPath(folder, references.Physics);
    try {
      handle.setPhysics(await fetchBytes(address(physicsPath), `physics ${physicsPath}`));
    } catch {
      // The model runs without physics.
    }
  }
  if (idleMotion) {
    try {
      handle.playMotion(await fetchBytes(address(idleMotion), `motion ${idleMotion}`), true);
    } catch {
      // The model runs without its idle motion.
    }
  }
  return { handle, loadMs: Math.round(performance.now() - started) };
}

let frameworkStarted = false;

function startFramework() {
  if (frameworkStarted) return;
  CubismFramework.startUp({
    logFunction: (message) => console.warn(`[live2d] ${message}`),
    loggingLevel: LogLevel.LogLevel_Warning,
  });
  CubismFramework.initialize();
  frameworkStarted = true;
}

const isPowerOfTwo = (n) => n > 0 && (n & (n - 1)) === 0;

function uploadTexture(gl, image) {
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
  // WebGL 1 makes mipmaps of power-of-two sizes only; other sizes are sampled linearly.
  const mipmapped = isPowerOfTwo(image.naturalWidth ?? image.width) && isPowerOfTwo(image.naturalHeight ?? image.height);
  if (mipmapped) gl.generateMipmap(gl.TEXTURE_2D);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, mipmapped ? gl.LINEAR_MIPMAP_LINEAR : gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.bindTexture(gl.TEXTURE_2D, null);
  return texture;
}

function createMotion(bytes, loop, eyeBlinkIds, lipSyncIds) {
  let motion;
  try {
    motion = CubismMotion.create(bytes, bytes.byteLength);
  } catch (err) {
    console.warn('[live2d] motion failed to parse', err);
    return null;
  }
  if (!motion) return null;
  motion.setEffectIds(eyeBlinkIds, lipSyncIds);
  if (loop) {
    motion.setIsLoop(true);
    motion.setLoopFadeIn(false);
    motion.setFadeInTime(0.5);
    motion.setFadeOutTime(0);
  } else {
    motion.setFadeInTime(0.3);
    motion.setFadeOutTime(0.3);
  }
  return motion;
}

const clampZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

export function createModelHandle(mocBytes, textureImages, canvas, eyeBlinkIds) {
  startFramework();
  const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: true });
  if (!gl) throw new Error('WebGL unavailable');
  // The consistency check stays on: a crafted moc from a game or a user's folder must
  // be refused, not read.
  const moc = CubismMoc.create(mocBytes, true);
  if (!moc) throw new Error('CubismMoc.create failed — unsupported moc3?');
  const model = moc.createModel();
  if (!model) {
    moc.delete();
    throw new Error('createModel failed');
  }
  model.saveParameters();

  const renderer = new CubismRenderer_WebGL();
  const textures = [];
  try {
    renderer.initialize(model, CLIPPING_MASK_BUFFERS);
    renderer.setClippingMaskBufferSize(CLIPPING_MASK_BUFFER_SIZE);
    renderer.startUp(gl);
    renderer.setIsPremultipliedAlpha(true);
    textureImages.forEach((image, index) => {
      const texture = uploadTexture(gl, image);
      textures.push(texture);
      renderer.bindTexture(index, texture);
    });
  } catch (err) {
    renderer.release();
    for (const texture of textures) gl.deleteTexture(texture);
    moc.deleteModel(model);
    moc.delete();
    throw err;
  }

  const blinkIds = eyeBlinkIds.map(idOf);
  const breath = CubismBreath.create();
  breath.setParameters(BREATHING.map(([id, ...wave]) => new BreathParameterData(idOf(id), ...wave)));
  let eyeBlink = null;
  if (blinkIds.length > 0) {
    eyeBlink = CubismEyeBlink.create();
    eyeBlink.setParameterIds(blinkIds);
  }
  const motions = new CubismMotionManager();
  const modelMatrix = new CubismModelMatrix(model.getCanvasWidth(), model.getCanvasHeight());

  const state = {
    physics: null,
    idleMotion: null,
    zoom: 1,
    panX: 0,
    panY: 0,
    user: [],
    frame: 0,
    lastFrame: 0,
    error: null,
    destroyed: false,
  };

  const applyUser = () => {
    for (const [id, value] of state.user) model.setParameterValueById(id, value);
  };

  function draw() {
    if (state.destroyed) return;
    model.update();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    gl.viewport(0, 0, width, height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const projection = new CubismMatrix44();
    if (model.getCanvasWidth() > 1 && width < height) {
      modelMatrix.setWidth(2);
      projection.scale(1, width / height);
    } else {
      projection.scale(height / width, 1);
    }
    projection.scaleRelative(state.zoom, state.zoom);
    projection.translateRelative(state.panX, state.panY);
    projection.multiplyByMatrix(modelMatrix);
    renderer.setMvpMatrix(projection);
    renderer.setRenderState(null, [0, 0, width, height]);
    renderer.drawModel();
  }

  function frame(now) {
    const seconds = state.lastFrame === 0 ? FIRST_STEP_SECONDS : Math.min((now - state.lastFrame) / 1000, MAX_STEP_SECONDS);
    state.lastFrame = now;
    try {
      model.loadParameters();
      if (!motions.updateMotion(model, seconds)) breath.updateParameters(model, seconds);
      if (motions.isFinished() && state.idleMotion) motions.startMotionPriority(state.idleMotion, false, IDLE_PRIORITY);
      eyeBlink?.updateParameters(model, seconds);
      applyUser();
      state.physics?.evaluate(model, seconds);
      draw();
      state.error = null;
    } catch (err) {
      state.error = String(err);
      console.error('[live2d] frame failed', err);
    }
    state.frame = requestAnimationFrame(frame);
  }

  const handle = {
    canvas,
    error: () => state.error,
    stats: { parts: model.getPartCount(), parameters: model.getParameterCount() },
    setParams(params) {
      state.user = Object.entries(params).map(([id, value]) => [idOf(id), value]);
      applyUser();
      draw();
    },
    setZoom(z) {
      state.zoom = clampZoom(z);
      draw();
    },
    panBy(dx, dy) {
      state.panX += dx;
      state.panY += dy;
      draw();
    },
    resetView() {
      state.zoom = 1;
      state.panX = 0;
      state.panY = 0;
      draw();
    },
    playMotion(bytes, loop) {
      const motion = createMotion(bytes, loop, blinkIds, []);
      if (!motion) return;
      if (loop) state.idleMotion = motion;
      motions.startMotionPriority(motion, false, loop ? IDLE_PRIORITY : OTHER_PRIORITY);
    },
    setPhysics(bytes) {
      try {
        state.physics = CubismPhysics.create(bytes, bytes.byteLength);
      } catch (err) {
        state.physics = null;
        console.warn('[live2d] physics failed to parse', err);
      }
    },
    start() {
      if (state.frame !== 0 || state.destroyed) return;
      state.lastFrame = 0;
      state.frame = requestAnimationFrame(frame);
    },
    stop() {
      if (state.frame === 0) return;
      cancelAnimationFrame(state.frame);
      state.frame = 0;
    },
    resetParams() {
      state.user = [];
      model.loadParameters();
      draw();
    },
    parameterRanges() {
      const ranges = {};
      for (let i = 0; i < model.getParameterCount(); i += 1) {
        const id = model.getParameterId(i).getString();
        if (id === '') continue;
        ranges[id] = {
          min: model.getParameterMinimumValue(i),
          max: model.getParameterMaximumValue(i),
          default: model.getParameterDefaultValue(i),
        };
      }
      return ranges;
    },
    draw,
    // Frees everything the handle made. A canvas that has left the page gives up its
    // context too, so views drawn again and again do not pile up WebGL contexts.
    destroy() {
      if (state.destroyed) return;
      handle.stop();
      state.destroyed = true;
      renderer.release();
      for (const texture of textures) gl.deleteTexture(texture);
      moc.deleteModel(model);
      moc.delete();
      if (!canvas.isConnected) gl.getExtension('WEBGL_lose_context')?.loseContext();
    },
  };
  handle.resetParams();
  return handle;
}

export async function loadExpression(gameSlug, prefix, path) {
  const json = await fetchJson(spriteUrl(gameSlug, prefix, path), `expression ${path}`);
  const entries = Array.isArray(json?.Parameters) ? json.Parameters : [];
  return entries
    .filter((entry) => typeof entry === 'object' && entry !== null)
    .map((entry) => ({ id: entry.Id, value: entry.Value, blend: entry.Blend ?? 'Add' }));
}

// The parameters with the expression's entries blended in; the given map stays as it was.
export function applyExpression(params, entries, ranges = {}) {
  const result = { ...params };
  for (const { id, value, blend } of entries) {
    const range = Object.hasOwn(ranges, id) ? ranges[id] : undefined;
    const base = Object.hasOwn(result, id) ? result[id] : (range?.default ?? 0);
    let next = blend === 'Overwrite' ? value : blend === 'Multiply' ? base * value : base + value;
    if (range) next = Math.min(range.max, Math.max(range.min, next));
    result[id] = next;
  }
  return result;
}

// A motion file's bytes, or null when the scheme does not answer with a success.
export async function loadMotion(gameSlug, prefix, path) {
  const response = await fetch(spriteUrl(gameSlug, prefix, path));
  if (!response.ok) return null;
  return new Uint8Array(await response.arrayBuffer());
}

// The parameter groups of a model's display-info file; none on any failure.
export async function loadCdi3(gameSlug, prefix, modelPath) {
  const path = modelPath.replace(/\.model3\.json$/, '.cdi3.json');
  try {
    const response = await fetch(spriteUrl(gameSlug, prefix, path));
    if (!response.ok) return [];
    const json = await response.json();
    const { parseCdi3 } = await import('./model-catalog.js');
    return parseCdi3(json);
  } catch {
    return [];
  }
}
