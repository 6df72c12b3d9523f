// The model loader over a fake fetch, fake images and a recording WebGL context:
// what it fetches and in which order, its failure texts, the handle's frame loop and
// its clean-up.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import '../src/live2d/core.js';
import { CubismBreath } from '../src/live2d/breath.js';
import { CubismEyeBlink } from '../src/live2d/eye-blink.js';
import { CubismRenderer_WebGL } from '../src/live2d/renderer.js';
import {
  applyExpression,
  createModelHandle,
  loadCdi3,
  loadExpression,
  loadModel,
  loadMotion,
} from '../src/live2d-loader.js';

const BASE = 'sprite://localhost/';
const addressOf = (path) => BASE + encodeURIComponent(`game/images/sprites/${path}`);
const pathOf = (address) => decodeURIComponent(address.slice(BASE.length)).replace('game/images/sprites/', '');
const text = (value) => new TextEncoder().encode(typeof value === 'string' ? value : JSON.stringify(value));

function mocBytes(size = 64) {
  const bytes = new Uint8Array(size);
  bytes.set([0x4d, 0x4f, 0x43, 0x33, 4, 0]);
  return bytes;
}

const MODEL = 'chars/ann/ann.model3.json';
const settings = {
  Version: 3,
  FileReferences: {
    Moc: 'ann.moc3',
    Textures: ['ann.2048/texture_00.png', 'tex/texture_01.png'],
    Physics: 'ann.physics3.json',
  },
  Groups: [
    { Target: 'Parameter', Name: 'LipSync', Ids: ['ParamMouthOpenY'] },
    { Target: 'Parameter', Name: 'EyeBlink', Ids: ['ParamEyeLOpen', 'ParamEyeROpen'] },
  ],
};
const idle = { Version: 3, Meta: { Duration: 2, Loop: true }, Curves: [{ Target: 'Parameter', Id: 'ParamAngleX', Segments: [0, 0, 0, 2, 10] }] };
const physics = {
  Version: 3,
  PhysicsSettings: [
    {
      Input: [{ Source: { Target: 'Parameter', Id: 'ParamAngleX' }, Weight: 100, Type: 'Angle', Reflect: false }],
      Output: [{ Destination: { Target: 'Parameter', Id: 'ParamHair' }, VertexIndex: 1, Scale: 1, Weight: 100, Type: 'Angle', Reflect: false }],
      Vertices: [
        { Position: { X: 0, Y: 0 }, Mobility: 1, Delay: 1, Acceleration: 1, Radius: 0 },
        { Position: { X: 0, Y: 10 }, Mobility: 0.9, Delay: 0.8, Acceleration: 1, Radius: 10 },
      ],
      Normalization: { Position: { Minimum: -10, Default: 0, Maximum: 10 }, Angle: { Minimum: -30, Default: 0, Maximum: 30 } },
    },
  ],
};

// The files the fake scheme serves: path -> bytes, a status number, or a function
// that answers a fake response.
let files;
let fetched;
let images;
let imageRequests;
// Called with each picture the loader asks for.
let onImageRequest;

function response(status, bytes) {
  return {
    ok: status >= 200 && status < 300,
    status,
    json: async () => JSON.parse(new TextDecoder().decode(bytes)),
    arrayBuffer: async () => bytes.slice().buffer,
  };
}

async function fakeFetch(address) {
  const path = pathOf(address);
  fetched.push(path);
  const file = files.get(path);
  if (typeof file === 'function') return file();
  if (file === undefined) return response(404, new Uint8Array());
  if (typeof file === 'number') return response(file, new Uint8Array());
  return response(200, file);
}

class FakeImage {
  set src(address) {
    this.address = address;
    imageRequests.push(pathOf(address));
    onImageRequest(pathOf(address));
    setTimeout(() => {
      const size = images.get(pathOf(address));
      if (!size) {
        this.onerror?.();
        return;
      }
      [this.naturalWidth, this.naturalHeight] = size;
      this.onload?.();
    }, 0);
  }

  get src() {
    return this.address;
  }
}

// A WebGL context that records every call; constants read as their own names.
function fakeGl() {
  const calls = [];
  const lost = { loseContext: vi.fn() };
  let objects = 0;
  const answers = {
    createTexture: () => ({ texture: ++objects }),
    createShader: () => ({ shader: ++objects }),
    createProgram: () => ({ program: ++objects }),
    createBuffer: () => ({ buffer: ++objects }),
    getShaderParameter: () => true,
    getProgramParameter: () => true,
    isContextLost: () => false,
    getAttribLocation: () => 0,
    getUniformLocation: (_, name) => name,
    getExtension: (name) => (name === 'WEBGL_lose_context' ? lost : null),
  };
  const target = { calls, lost, called: (name) => calls.filter(([n]) => n === name).map(([, ...args]) => args) };
  return new Proxy(target, {
    get(t, name) {
      if (name in t) return t[name];
      if (typeof name === 'string' && /^[A-Z0-9_]+$/.test(name)) return name;
      return (...args) => {
        calls.push([name, ...args]);
        return answers[name]?.(...args) ?? null;
      };
    },
  });
}

// Animation frames run only when the test says so.
let frames;
function runFrame(now) {
  const pending = frames;
  frames = new Map();
  for (const callback of pending.values()) callback(now);
}

let gl;
let canvas;
const warnings = [];
const realWarn = console.warn;

beforeAll(() => {
  console.warn = (...args) => warnings.push(args.map(String).join(' '));
});
afterAll(() => {
  console.warn = realWarn;
});

beforeEach(() => {
  files = new Map([
    [MODEL, text(settings)],
    ['chars/ann/ann.moc3', mocBytes()],
    ['chars/ann/ann.physics3.json', text(physics)],
    ['motions/idle.motion3.json', text(idle)],
  ]);
  images = new Map([
    ['chars/ann/ann.2048/2048.webp', [2048, 2048]],
    ['chars/ann/tex/texture_01.png', [300, 200]],
  ]);
  fetched = [];
  imageRequests = [];
  onImageRequest = () => {};
  frames = new Map();
  let frameIds = 0;
  vi.stubGlobal('fetch', vi.fn(fakeFetch));
  vi.stubGlobal('Image', FakeImage);
  vi.stubGlobal('requestAnimationFrame', (callback) => {
    frameIds += 1;
    frames.set(frameIds, callback);
    return frameIds;
  });
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id));
  gl = fakeGl();
  canvas = document.createElement('canvas');
  document.body.append(canvas);
  vi.spyOn(canvas, 'getContext').mockReturnValue(gl);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  canvas.remove();
});

describe('loadModel', () => {
  it('reads the settings, then the moc with the textures, then physics, then the idle motion under the prefix', async () => {
    const { handle, loadMs } = await loadModel('game', 'images/sprites', MODEL, canvas, 'motions/idle.motion3.json');
    expect(fetched).toEqual([MODEL, 'chars/ann/ann.moc3', 'chars/ann/ann.physics3.json', 'motions/idle.motion3.json']);
    // Each texture first as its folder's 2048.webp, then 4096.webp, then itself.
    expect(imageRequests).toEqual([
      'chars/ann/ann.2048/2048.webp',
      'chars/ann/tex/2048.webp',
      'chars/ann/tex/4096.webp',
      'chars/ann/tex/texture_01.png',
    ]);
    expect(Number.isInteger(loadMs)).toBe(true);
    expect(handle.canvas).toBe(canvas);
    expect(handle.stats).toEqual({ parts: 0, parameters: 0 });
    expect(handle.error()).toBeNull();
    expect(Object.keys(handle)).toEqual([
      'canvas', 'error', 'stats', 'setParams', 'setZoom', 'panBy', 'resetView', 'playMotion', 'setPhysics',
      'start', 'stop', 'resetParams', 'parameterRanges', 'draw', 'destroy',
    ]);
    // Not started: no frame is waiting.
    expect(frames.size).toBe(0);
  });

  it('seeks a texture listed without a folder beside the model file, and directly under the prefix for a model there', async () => {
    files.set('m.model3.json', text({ FileReferences: { Moc: 'm.moc3', Textures: ['t.png'] } }));
    files.set('m.moc3', mocBytes());
    images.set('2048.webp', [1024, 1024]);
    await loadModel('game', 'images/sprites', 'm.model3.json', canvas);
    expect(imageRequests).toEqual(['2048.webp']);
    expect(fetched).toEqual(['m.model3.json', 'm.moc3']);
  });

  it('fetches moc and textures in parallel', async () => {
    let releaseMoc;
    files.set('chars/ann/ann.moc3', () => new Promise((resolve) => (releaseMoc = () => resolve(response(200, mocBytes())))));
    const textureAsked = new Promise((resolve) => {
      onImageRequest = (path) => path === 'chars/ann/ann.2048/2048.webp' && resolve();
    });
    const loading = loadModel('game', 'images/sprites', MODEL, canvas);
    // The moc is held until the texture has been asked for: a loader that waits for
    // the moc first never asks.
    await textureAsked;
    releaseMoc();
    await expect(loading).resolves.toHaveProperty('handle');
  });

  it('fails for a settings file without a moc before fetching anything else', async () => {
    files.set(MODEL, text({ FileReferences: { Textures: ['t.png'] } }));
    await expect(loadModel('game', 'images/sprites', MODEL, canvas)).rejects.toThrow(`${MODEL} names no Moc`);
    expect(fetched).toEqual([MODEL]);
    expect(imageRequests).toEqual([]);
  });

  const model = addressOf(MODEL);
  const moc = addressOf('chars/ann/ann.moc3');
  it.each([
    ['the settings cannot be fetched', () => files.set(MODEL, () => Promise.reject(new TypeError('Failed to fetch'))), `could not read model ${MODEL} (TypeError: Failed to fetch) — ${model}`],
    ['the settings are missing', () => files.delete(MODEL), `model ${MODEL} returned 404 — ${model}`],
    ['the settings are not JSON', () => files.set(MODEL, text('{"Version":')), new RegExp(`^model ${MODEL} is not valid JSON \\(SyntaxError: .*\\) — ${model.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`)],
    ['the moc answers 500', () => files.set('chars/ann/ann.moc3', 500), `moc chars/ann/ann.moc3 returned 500 — ${moc}`],
    ['the moc breaks off', () => files.set('chars/ann/ann.moc3', () => ({ ...response(200, mocBytes()), arrayBuffer: () => Promise.reject(new TypeError('network error')) })), `moc chars/ann/ann.moc3 could not be read to the end (TypeError: network error) — ${moc}`],
    ['a texture is nowhere', () => images.delete('chars/ann/tex/texture_01.png'), `texture failed: ${addressOf('chars/ann/tex/texture_01.png')}`],
    ['the moc is not a moc3', () => files.set('chars/ann/ann.moc3', text('{}')), 'CubismMoc.create failed — unsupported moc3?'],
    // Only the consistency check refuses a header cut short.
    ['the moc header is cut short', () => files.set('chars/ann/ann.moc3', mocBytes(40)), 'CubismMoc.create failed — unsupported moc3?'],
    ['the canvas has no WebGL', () => canvas.getContext.mockReturnValue(null), 'WebGL unavailable'],
  ])('fails when %s', async (_, arrange, message) => {
    arrange();
    const failure = loadModel('game', 'images/sprites', MODEL, canvas);
    if (message instanceof RegExp) await expect(failure).rejects.toThrow(message);
    else await expect(failure).rejects.toThrow(new Error(message));
  });

  it.each([
    ['missing', 404],
    ['broken', text('{"PhysicsSettings": 3}')],
  ])('runs without physics or idle motion that is %s', async (_, file) => {
    files.set('chars/ann/ann.physics3.json', file);
    files.set('motions/idle.motion3.json', file);
    const mark = warnings.length;
    const { handle } = await loadModel('game', 'images/sprites', MODEL, canvas, 'motions/idle.motion3.json');
    expect(handle.error()).toBeNull();
    const expected = typeof file === 'number' ? [] : ['[live2d] physics failed to parse', '[live2d] motion failed to parse'];
    expect(warnings.slice(mark).filter((w) => !w.includes('deformation')).map((w) => w.split(' Error')[0])).toEqual(expected);
  });
});

describe('the model handle', () => {
  const open = async (idleMotion) => (await loadModel('game', 'images/sprites', MODEL, canvas, idleMotion)).handle;
  const lastMatrix = () => gl.called('uniformMatrix4fv').at(-1)[2];
  const size = (width, height) => {
    Object.defineProperty(canvas, 'clientWidth', { configurable: true, value: width });
    Object.defineProperty(canvas, 'clientHeight', { configurable: true, value: height });
  };

  it('uploads each texture premultiplied, with mipmaps where WebGL 1 allows them, bound in order', async () => {
    const texImages = [];
    vi.spyOn(CubismRenderer_WebGL.prototype, 'bindTexture').mockImplementation(function bind(index, texture) {
      texImages.push([index, texture.texture]);
      this.textures.set(index, texture);
    });
    await open();
    const created = gl.called('createTexture').length;
    expect(created).toBe(2);
    expect(gl.called('pixelStorei')).toEqual([['UNPACK_PREMULTIPLY_ALPHA_WEBGL', 1], ['UNPACK_PREMULTIPLY_ALPHA_WEBGL', 1]]);
    expect(gl.called('generateMipmap')).toHaveLength(1);
    expect(gl.called('texParameteri').filter(([, name]) => name === 'TEXTURE_MIN_FILTER').map(([, , v]) => v)).toEqual([
      'LINEAR_MIPMAP_LINEAR',
      'LINEAR',
    ]);
    expect(gl.called('texParameteri').filter(([, name]) => name.startsWith('TEXTURE_WRAP')).map(([, , v]) => v)).toEqual(Array(4).fill('CLAMP_TO_EDGE'));
    expect(texImages.map(([index]) => index)).toEqual([0, 1]);
    // The first picture is drawn at once: both textures, premultiplied blending, cleared to transparent.
    expect(gl.called('drawArrays')).toHaveLength(2);
    expect(gl.called('blendFunc')).toEqual([['ONE', 'ONE_MINUS_SRC_ALPHA']]);
    expect(gl.called('clearColor')).toEqual([[0, 0, 0, 0]]);
  });

  it.each([
    [10, 6],
    [0, 0.2],
    [2.5, 2.5],
  ])('setZoom(%s) draws at zoom %s', async (asked, zoom) => {
    const handle = await open();
    handle.setZoom(asked);
    expect(lastMatrix()[0]).toBeCloseTo(zoom, 6);
  });

  it('fits the model to the width of a narrow canvas, to the height of a wide one, and pans in its units', async () => {
    size(300, 600);
    const handle = await open();
    expect([canvas.width, canvas.height]).toEqual([300, 600]);
    expect([lastMatrix()[0], lastMatrix()[5]]).toEqual([1, 0.5]);
    size(600, 300);
    handle.panBy(0.5, -0.25);
    expect([lastMatrix()[0], lastMatrix()[5]]).toEqual([0.5, 1]);
    expect([lastMatrix()[12], lastMatrix()[13]]).toEqual([0.25, -0.25]);
    handle.resetView();
    expect([lastMatrix()[12], lastMatrix()[13]]).toEqual([0, 0]);
  });

  it('steps 0.016 s on the first frame after a start and at most 0.1 s after a stall', async () => {
    const steps = vi.spyOn(CubismBreath.prototype, 'updateParameters');
    const blinks = vi.spyOn(CubismEyeBlink.prototype, 'updateParameters');
    const handle = await open();
    handle.start();
    handle.start();
    expect(frames.size).toBe(1);
    runFrame(1000);
    runFrame(1033);
    runFrame(3033);
    expect(steps.mock.calls.map(([, s]) => Math.round(s * 1000) / 1000)).toEqual([0.016, 0.033, 0.1]);
    expect(blinks).toHaveBeenCalledTimes(3);
    handle.stop();
    expect(frames.size).toBe(0);
    handle.start();
    runFrame(9000);
    expect(steps.mock.calls.at(-1)[1]).toBe(0.016);
  });

  it('does not breathe while a motion plays', async () => {
    const steps = vi.spyOn(CubismBreath.prototype, 'updateParameters');
    const handle = await open('motions/idle.motion3.json');
    handle.start();
    for (const t of [16, 32, 48]) runFrame(t);
    expect(steps).not.toHaveBeenCalled();
  });

  it('does not blink a model without an EyeBlink group', async () => {
    files.set(MODEL, text({ ...settings, Groups: [] }));
    const blinks = vi.spyOn(CubismEyeBlink.prototype, 'updateParameters');
    const handle = await open();
    handle.start();
    runFrame(16);
    expect(blinks).not.toHaveBeenCalled();
  });

  it('keeps a failed frame\'s error until a good frame, and keeps requesting frames', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const handle = await open();
    handle.start();
    vi.spyOn(CubismRenderer_WebGL.prototype, 'drawModel').mockImplementationOnce(() => {
      throw new Error('context gone');
    });
    runFrame(16);
    expect(handle.error()).toBe('Error: context gone');
    expect(errors.mock.calls[0][0]).toBe('[live2d] frame failed');
    expect(frames.size).toBe(1);
    runFrame(32);
    expect(handle.error()).toBeNull();
  });

  it('answers the ranges of the parameters it was posed with', async () => {
    const handle = await open();
    handle.setParams({ ParamCheek: 0.5 });
    expect(handle.parameterRanges()).toEqual({ ParamCheek: { min: -Infinity, max: Infinity, default: 0 } });
  });

  it('frees what it made; a canvas that left the page also gives up its context', async () => {
    const first = await open();
    first.start();
    first.destroy();
    first.destroy();
    expect(frames.size).toBe(0);
    expect(gl.called('deleteTexture')).toHaveLength(2);
    expect(gl.called('deleteProgram')).toHaveLength(1);
    expect(gl.lost.loseContext).not.toHaveBeenCalled();
    const second = await open();
    canvas.remove();
    second.destroy();
    expect(gl.lost.loseContext).toHaveBeenCalledTimes(1);
    // A destroyed handle neither starts nor draws.
    const draws = gl.called('drawArrays').length;
    second.start();
    second.draw();
    expect(frames.size).toBe(0);
    expect(gl.called('drawArrays')).toHaveLength(draws);
  });

  it('warns once per page that meshes are not deformed', async () => {
    await open();
    createModelHandle(mocBytes(), [], canvas, []);
    expect(warnings.filter((w) => w.includes('deformation'))).toEqual([
      '[live2d] mesh deformation is not available in this runtime: each texture is drawn whole',
    ]);
  });
});

describe('expressions', () => {
  it.each([
    [
      'multiply and add, kept within the range',
      { ParamEyeLOpen: 1 },
      [{ id: 'ParamEyeLOpen', value: 0.5, blend: 'Multiply' }, { id: 'ParamCheek', value: 1, blend: 'Add' }],
      { ParamCheek: { min: 0, max: 1, default: 0.2 } },
      { ParamEyeLOpen: 0.5, ParamCheek: 1 },
    ],
    ['an unknown blend adds; an id without a range is not limited', { P: 2 }, [{ id: 'P', value: 5, blend: 'Screen' }], {}, { P: 7 }],
    ['a missing parameter starts from 0', {}, [{ id: 'Q', value: 3, blend: 'Multiply' }], undefined, { Q: 0 }],
    ['overwrite, then later entries build on it', { P: 2 }, [{ id: 'P', value: 4, blend: 'Overwrite' }, { id: 'P', value: 1, blend: 'Add' }], { P: { min: -9, max: 9, default: 0 } }, { P: 5 }],
    ['a range below its default', {}, [{ id: 'R', value: 0, blend: 'Add' }], { R: { min: -1, max: -0.5, default: 3 } }, { R: -0.5 }],
  ])('%s', (_, params, entries, ranges, expected) => {
    const copy = { ...params };
    expect(applyExpression(params, entries, ranges)).toEqual(expected);
    expect(params).toEqual(copy);
  });

  it('reads the entries of an expression file, adding by default', async () => {
    files.set('exp/smile.exp3.json', text({ Type: 'Live2D Expression', Parameters: [{ Id: 'ParamA', Value: 1 }, { Id: 'ParamB', Value: 0.5, Blend: 'Multiply' }] }));
    await expect(loadExpression('game', 'images/sprites', 'exp/smile.exp3.json')).resolves.toEqual([
      { id: 'ParamA', value: 1, blend: 'Add' },
      { id: 'ParamB', value: 0.5, blend: 'Multiply' },
    ]);
    files.set('exp/none.exp3.json', text({ Type: 'Live2D Expression' }));
    await expect(loadExpression('game', 'images/sprites', 'exp/none.exp3.json')).resolves.toEqual([]);
    await expect(loadExpression('game', 'images/sprites', 'exp/gone.exp3.json')).rejects.toThrow(
      `expression exp/gone.exp3.json returned 404 — ${addressOf('exp/gone.exp3.json')}`,
    );
  });
});

describe('motions and display info', () => {
  it('answers a motion\'s bytes, null for a failed answer, and fails only when the fetch does', async () => {
    await expect(loadMotion('game', 'images/sprites', 'motions/idle.motion3.json')).resolves.toEqual(text(idle));
    await expect(loadMotion('game', 'images/sprites', 'motions/gone.motion3.json')).resolves.toBeNull();
    files.set('motions/x.motion3.json', () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(loadMotion('game', 'images/sprites', 'motions/x.motion3.json')).rejects.toThrow('Failed to fetch');
  });

  it('reads the display info beside the model file, and nothing on any failure', async () => {
    files.set('a/b.cdi3.json', text({ Parameters: [{ Id: 'P', GroupId: 'G' }], ParameterGroups: [{ Id: 'G', Name: 'Face' }] }));
    await expect(loadCdi3('game', 'images/sprites', 'a/b.model3.json')).resolves.toEqual([
      { id: 'G', label: 'Face', parameters: [{ id: 'P', label: 'P' }] },
    ]);
    expect(fetched).toEqual(['a/b.cdi3.json']);
    await expect(loadCdi3('game', 'images/sprites', 'a/c.model3.json')).resolves.toEqual([]);
    files.set('a/d.cdi3.json', text('{'));
    await expect(loadCdi3('game', 'images/sprites', 'a/d.model3.json')).resolves.toEqual([]);
    files.set('a/e.cdi3.json', () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(loadCdi3('game', 'images/sprites', 'a/e.model3.json')).resolves.toEqual([]);
  });
});
