// Our Live2D runtime: the core's moc check and parameter table, and the framework
// pieces the model loader drives (matrices, breathing, blinking, motions, physics).
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import '../src/live2d/core.js';
import { CubismBreath, BreathParameterData } from '../src/live2d/breath.js';
import { CubismEyeBlink } from '../src/live2d/eye-blink.js';
import { CubismFramework, LogLevel, idOf } from '../src/live2d/framework.js';
import { CubismMatrix44, CubismModelMatrix } from '../src/live2d/matrix.js';
import { CubismMoc } from '../src/live2d/model.js';
import { CubismMotion, CubismMotionManager, curveValueAt } from '../src/live2d/motion.js';
import { CubismPhysics } from '../src/live2d/physics.js';

const logged = [];
beforeAll(() => {
  CubismFramework.startUp({ logFunction: (m) => logged.push(m), loggingLevel: LogLevel.LogLevel_Warning });
  CubismFramework.initialize();
});
afterEach(() => vi.restoreAllMocks());

// A moc header: magic, format version, byte order, then zeros up to `size` bytes.
function mocBytes({ magic = 'MOC3', version = 3, endian = 0, size = 64 } = {}) {
  const bytes = new Uint8Array(size);
  bytes.set([...magic].map((c) => c.charCodeAt(0)).slice(0, size));
  if (size > 4) bytes[4] = version;
  if (size > 5) bytes[5] = endian;
  return bytes;
}

const newModel = () => CubismMoc.create(mocBytes(), true).createModel();
const json = (value) => new TextEncoder().encode(JSON.stringify(value));
const value = (model, name) => model.getParameterValueById(idOf(name));

describe('moc check', () => {
  it.each([
    ['a version 1 header', mocBytes({ version: 1 }), true, true],
    ['a version 5 header with a body behind it', mocBytes({ version: 5, size: 4096 }), true, true],
    ['a big-endian header', mocBytes({ endian: 1 }), true, true],
    ['another magic', mocBytes({ magic: 'MOC2' }), false, false],
    ['version 0', mocBytes({ version: 0 }), false, false],
    ['a version newer than this core knows', mocBytes({ version: 6 }), false, false],
    ['a header cut short', mocBytes({ size: 40 }), false, true],
    ['an unknown byte order', mocBytes({ endian: 2 }), false, true],
    ['five bytes', mocBytes({ size: 5 }), false, false],
    ['text instead of bytes', 'MOC3\u0003', false, false],
  ])('%s', (_, bytes, withCheck, withoutCheck) => {
    expect(CubismMoc.create(bytes, true) !== null).toBe(withCheck);
    expect(CubismMoc.create(bytes, false) !== null).toBe(withoutCheck);
  });

  it('reads a view into a larger buffer at its own offset', () => {
    const buffer = new Uint8Array(80);
    buffer.set(mocBytes(), 16);
    expect(CubismMoc.create(buffer.subarray(16), true)).not.toBeNull();
    expect(CubismMoc.create(buffer.subarray(15), true)).toBeNull();
  });

  it('makes no model from a deleted moc', () => {
    const moc = CubismMoc.create(mocBytes(), true);
    moc.delete();
    expect(moc.createModel()).toBeNull();
  });

  it('logs a refusal', () => {
    logged.length = 0;
    CubismMoc.create(mocBytes({ version: 9 }), true);
    expect(logged).toEqual(['the moc data is not a moc3 file this core reads']);
  });
});

describe('model parameters', () => {
  it('keeps the ids it is driven with, with default 0 and no limits', () => {
    const model = newModel();
    expect([model.getParameterCount(), model.getPartCount(), model.getCanvasWidth(), model.getCanvasHeight()]).toEqual([0, 0, 2, 2]);
    model.setParameterValueById(idOf('ParamA'), 3);
    model.addParameterValueById(idOf('ParamB'), 4, 0.5);
    expect(model.getParameterCount()).toBe(2);
    expect(model.getParameterId(1)).toBe(idOf('ParamB'));
    expect([model.getParameterMinimumValue(0), model.getParameterMaximumValue(0), model.getParameterDefaultValue(0)]).toEqual([-Infinity, Infinity, 0]);
    expect([value(model, 'ParamA'), value(model, 'ParamB')]).toEqual([3, 2]);
  });

  it.each([
    ['set', (m, id) => m.setParameterValueById(id, 10), 10],
    ['set with weight 0.25', (m, id) => m.setParameterValueById(id, 10, 0.25), 4],
    ['add', (m, id) => m.addParameterValueById(id, 3), 5],
    ['add with weight 0.5', (m, id) => m.addParameterValueById(id, 3, 0.5), 3.5],
    ['multiply', (m, id) => m.multiplyParameterValueById(id, 0.5), 1],
    ['multiply with weight 0.5', (m, id) => m.multiplyParameterValueById(id, 0, 0.5), 1],
  ])('%s from 2', (_, change, expected) => {
    const model = newModel();
    const id = idOf('P');
    model.setParameterValueById(id, 2);
    change(model, id);
    expect(value(model, 'P')).toBe(expected);
  });

  it('restores the saved values exactly, and ids that joined later to their defaults', () => {
    const model = newModel();
    model.setParameterValueById(idOf('Saved'), 0.1 + 0.2);
    model.saveParameters();
    model.setParameterValueById(idOf('Saved'), 7);
    model.setParameterValueById(idOf('Later'), 5);
    model.loadParameters();
    expect([value(model, 'Saved'), value(model, 'Later')]).toEqual([0.1 + 0.2, 0]);
  });
});

describe('matrices', () => {
  it('maps a model point as projection × zoom × pan × model', () => {
    const [a, b, zoom, panX, panY, w, h] = [0.75, 1, 1.5, 0.2, -0.1, 3, 4];
    const model = new CubismModelMatrix(w, h);
    const s = 2 / h;
    const projection = new CubismMatrix44();
    projection.scale(a, b);
    projection.scaleRelative(zoom, zoom);
    projection.translateRelative(panX, panY);
    projection.multiplyByMatrix(model);
    const [x, y] = projection.transformPoint(1.2, -0.7);
    expect(x).toBeCloseTo(a * zoom * (s * 1.2 + panX), 6);
    expect(y).toBeCloseTo(b * zoom * (s * -0.7 + panY), 6);
  });

  it('fits the model canvas to 2 units of height, or of width', () => {
    const model = new CubismModelMatrix(3, 4);
    expect(model.transformPoint(0, 2)[1]).toBeCloseTo(1, 6);
    model.setWidth(2);
    expect(model.transformPoint(1.5, 0)[0]).toBeCloseTo(1, 6);
  });
});

describe('breathing', () => {
  it('adds weight × (offset + peak × sin(2πt / cycle)) on its own clock', () => {
    const breath = CubismBreath.create();
    breath.setParameters([new BreathParameterData(idOf('ParamBreath'), 0.5, 0.5, 3.2345, 0.5), new BreathParameterData(idOf('ParamAngleX'), 0, 15, 6.5345, 0.5)]);
    const model = newModel();
    let t = 0;
    for (const step of [0.016, 0.1, 0.05]) {
      model.loadParameters();
      breath.updateParameters(model, step);
      t += step;
    }
    expect(value(model, 'ParamBreath')).toBeCloseTo(0.5 * (0.5 + 0.5 * Math.sin((2 * Math.PI * t) / 3.2345)), 9);
    expect(value(model, 'ParamAngleX')).toBeCloseTo(0.5 * 15 * Math.sin((2 * Math.PI * t) / 6.5345), 9);
  });
});

describe('eye blinking', () => {
  it('stays open, closes over 0.1 s, stays shut 0.05 s and opens over 0.15 s', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0);
    const blink = CubismEyeBlink.create();
    blink.setParameterIds([idOf('ParamEyeLOpen'), idOf('ParamEyeROpen')]);
    const model = newModel();
    const trace = [];
    for (let i = 1; i <= 260; i += 1) {
      blink.updateParameters(model, 0.01);
      trace.push(value(model, 'ParamEyeLOpen'));
    }
    expect(value(model, 'ParamEyeROpen')).toBe(value(model, 'ParamEyeLOpen'));
    const firstBelow = trace.findIndex((v) => v < 1);
    const shut = trace.indexOf(0);
    const shutEnd = trace.lastIndexOf(0);
    const open = trace.indexOf(1, shutEnd);
    // Open for 2 s (the shortest spell), then the phases at 10 ms steps.
    expect(firstBelow).toBeGreaterThanOrEqual(199);
    expect(firstBelow).toBeLessThanOrEqual(201);
    expect(shut - firstBelow).toBeGreaterThanOrEqual(9);
    expect(shut - firstBelow).toBeLessThanOrEqual(11);
    expect(shutEnd - shut).toBeGreaterThanOrEqual(4);
    expect(shutEnd - shut).toBeLessThanOrEqual(6);
    expect(open - shutEnd).toBeGreaterThanOrEqual(14);
    expect(open - shutEnd).toBeLessThanOrEqual(16);
    expect(trace.every((v) => v >= 0 && v <= 1)).toBe(true);
  });
});

const motionJson = (curves, meta = {}) => json({ Version: 3, Meta: { Duration: 2, Fps: 30, Loop: false, ...meta }, Curves: curves });
const curve = (id, segments, target = 'Parameter') => ({ Target: target, Id: id, Segments: segments });

describe('motion curves', () => {
  // One curve from (0, 0): linear to (1, 10), Bézier to (2, 20), stepped to (3, 30),
  // inverse stepped to (4, 40).
  const motion = CubismMotion.create(
    motionJson([curve('P', [0, 0, 0, 1, 10, 1, 1.25, 10, 1.75, 20, 2, 20, 2, 3, 30, 3, 4, 40])], { Duration: 4 }),
    Infinity,
  );
  const at = (t) => curveValueAt(motion.curves[0], t);

  it.each([
    ['before the start', -1, 0],
    ['on a linear segment', 0.25, 2.5],
    ['at a segment joint', 1, 10],
    ['in the middle of a symmetric Bézier', 1.5, 15],
    ['on a stepped segment', 2.9, 20],
    ['at a stepped segment\'s end', 3, 30],
    ['just inside an inverse stepped segment', 3.01, 40],
    ['after the end', 9, 40],
  ])('%s', (_, t, expected) => {
    expect(at(t)).toBeCloseTo(expected, 4);
  });

  it('follows a Bézier\'s time coordinate, not its parameter', () => {
    // Control points crowd the start in time: at t = 0.5 the curve is past its middle in value.
    const eased = CubismMotion.create(motionJson([curve('P', [0, 0, 1, 0, 0, 0.1, 1, 1, 1])], { Duration: 1 }), Infinity);
    expect(curveValueAt(eased.curves[0], 0.5)).toBeGreaterThan(0.6);
  });

  it.each([
    ['not JSON', new TextEncoder().encode('{')],
    ['no Meta', json({ Curves: [] })],
    ['a Duration that is text', motionJson([], { Duration: '2' })],
    ['Curves that are not a list', json({ Meta: { Duration: 1 }, Curves: {} })],
    ['an unknown target', motionJson([curve('P', [0, 0], 'Drawable')])],
    ['a curve without an id', motionJson([curve('', [0, 0])])],
    ['an unknown segment type', motionJson([curve('P', [0, 0, 7, 1, 1])])],
    ['a segment cut short', motionJson([curve('P', [0, 0, 1, 1, 1, 2])])],
    ['a segment going back in time', motionJson([curve('P', [1, 0, 0, 0.5, 1])])],
  ])('refuses %s', (_, bytes) => {
    expect(() => CubismMotion.create(bytes, bytes.byteLength)).toThrow();
  });

  it('answers nothing for a motion without curves, and reads only the given length', () => {
    const bytes = motionJson([]);
    expect(CubismMotion.create(bytes, bytes.byteLength)).toBeNull();
    const padded = new Uint8Array(bytes.length + 3);
    padded.set(bytes);
    padded.set([0x7b, 0x7b, 0x7b], bytes.length);
    expect(CubismMotion.create(padded.buffer, bytes.byteLength)).toBeNull();
  });
});

describe('motion manager', () => {
  const ramp = (id = 'P', duration = 2) => {
    const m = CubismMotion.create(motionJson([curve(id, [0, 0, 0, duration, 10])], { Duration: duration }), Infinity);
    m.setFadeInTime(0);
    m.setFadeOutTime(0);
    return m;
  };

  it('sets parameters while a motion plays and finishes at its end', () => {
    const manager = new CubismMotionManager();
    const model = newModel();
    manager.startMotionPriority(ramp(), false, 2);
    expect(manager.updateMotion(model, 0.5)).toBe(true);
    expect(value(model, 'P')).toBeCloseTo(2.5, 6);
    expect(manager.isFinished()).toBe(false);
    expect(manager.updateMotion(model, 1.6)).toBe(false);
    expect(manager.isFinished()).toBe(true);
  });

  it('loops, wrapping the curve time, and fades in once unless asked to each round', () => {
    const manager = new CubismMotionManager();
    const model = newModel();
    const loop = ramp();
    loop.setIsLoop(true);
    loop.setLoopFadeIn(false);
    loop.setFadeInTime(0.5);
    manager.startMotionPriority(loop, false, 1);
    manager.updateMotion(model, 0.25);
    // Half-way through the fade-in: the value is eased towards the curve's 1.25.
    expect(value(model, 'P')).toBeCloseTo(1.25 * 0.5, 6);
    model.setParameterValueById(idOf('P'), 0);
    manager.updateMotion(model, 2.0);
    expect(value(model, 'P')).toBeCloseTo(1.25, 6);
    expect(manager.isFinished()).toBe(false);
  });

  it('fades a replaced motion out while the new one fades in', () => {
    const manager = new CubismMotionManager();
    const model = newModel();
    const first = ramp('A');
    first.setFadeOutTime(1);
    manager.startMotionPriority(first, false, 2);
    manager.updateMotion(model, 1);
    const second = ramp('B');
    second.setFadeInTime(1);
    manager.startMotionPriority(second, false, 2);
    model.setParameterValueById(idOf('A'), 0);
    model.setParameterValueById(idOf('B'), 0);
    manager.updateMotion(model, 0.5);
    expect(value(model, 'A')).toBeCloseTo(7.5 * 0.5, 6);
    expect(value(model, 'B')).toBeCloseTo(2.5 * 0.5, 6);
    manager.updateMotion(model, 0.6);
    expect(manager.playing).toHaveLength(1);
  });

  it('refuses a motion of lower priority while a higher one plays', () => {
    const manager = new CubismMotionManager();
    manager.startMotionPriority(ramp('A'), false, 2);
    expect(manager.startMotionPriority(ramp('B'), false, 1)).toBe(false);
    expect(manager.startMotionPriority(ramp('C'), false, 2)).toBe(true);
  });

  it('drives the eye-blink ids from the model curve EyeBlink and the lip-sync ids from LipSync', () => {
    const motion = CubismMotion.create(
      motionJson([curve('EyeBlink', [0, 0.5, 0, 2, 0.5], 'Model'), curve('LipSync', [0, 0.3, 0, 2, 0.3], 'Model')]),
      Infinity,
    );
    motion.setEffectIds([idOf('EyeL')], [idOf('Mouth')]);
    motion.setFadeInTime(0);
    const model = newModel();
    model.setParameterValueById(idOf('EyeL'), 0.8);
    const manager = new CubismMotionManager();
    manager.startMotionPriority(motion, false, 2);
    manager.updateMotion(model, 0.1);
    expect(value(model, 'EyeL')).toBeCloseTo(0.4, 6);
    expect(value(model, 'Mouth')).toBeCloseTo(0.3, 6);
  });
});

const physicsJson = (settings) => json({ Version: 3, Meta: {}, PhysicsSettings: settings });
const chain = (fields = {}) => ({
  Id: 'hair',
  Input: [{ Source: { Target: 'Parameter', Id: 'ParamAngleX' }, Weight: 100, Type: 'Angle', Reflect: false }],
  Output: [{ Destination: { Target: 'Parameter', Id: 'ParamHair' }, VertexIndex: 1, Scale: 1, Weight: 100, Type: 'Angle', Reflect: false }],
  Vertices: [
    { Position: { X: 0, Y: 0 }, Mobility: 1, Delay: 1, Acceleration: 1, Radius: 0 },
    { Position: { X: 0, Y: 10 }, Mobility: 0.9, Delay: 0.8, Acceleration: 1, Radius: 10 },
  ],
  Normalization: { Position: { Minimum: -10, Default: 0, Maximum: 10 }, Angle: { Minimum: -30, Default: 0, Maximum: 30 } },
  ...fields,
});

describe('physics', () => {
  it.each([
    ['not JSON', new TextEncoder().encode('[')],
    ['no settings', json({ Version: 3 })],
    ['a setting without vertices', physicsJson([chain({ Vertices: [] })])],
    ['an input of an unknown type', physicsJson([chain({ Input: [{ Source: { Target: 'Parameter', Id: 'P' }, Weight: 100, Type: 'Z' }] })])],
    ['an output on the root vertex', physicsJson([chain({ Output: [{ Destination: { Target: 'Parameter', Id: 'P' }, VertexIndex: 0, Scale: 1, Weight: 100, Type: 'X' }] })])],
    ['a vertex without a position', physicsJson([chain({ Vertices: [{ Mobility: 1 }, { Mobility: 1 }] })])],
    ['no normalization', physicsJson([chain({ Normalization: null })])],
  ])('refuses %s', (_, bytes) => {
    expect(() => CubismPhysics.create(bytes, bytes.byteLength)).toThrow();
  });

  it('swings the output when the input turns, then settles back', () => {
    const bytes = physicsJson([chain()]);
    const physics = CubismPhysics.create(bytes, bytes.byteLength);
    const model = newModel();
    const hair = () => value(model, 'ParamHair');
    physics.evaluate(model, 0.016);
    expect(hair()).toBeCloseTo(0, 9);
    model.setParameterValueById(idOf('ParamAngleX'), 30);
    physics.evaluate(model, 0.016);
    const swing = hair();
    expect(Math.abs(swing)).toBeGreaterThan(1);
    for (let i = 0; i < 100; i += 1) physics.evaluate(model, 0.05);
    expect(Math.abs(hair())).toBeLessThan(0.01);
  });

  it('reflects an output and weighs it', () => {
    const output = { Destination: { Target: 'Parameter', Id: 'ParamHair' }, VertexIndex: 1, Scale: 2, Weight: 50, Type: 'Angle', Reflect: true };
    const plain = CubismPhysics.create(physicsJson([chain()]), Infinity);
    const mirrored = CubismPhysics.create(physicsJson([chain({ Output: [output] })]), Infinity);
    const [a, b] = [newModel(), newModel()];
    for (const [physics, model] of [[plain, a], [mirrored, b]]) {
      model.setParameterValueById(idOf('ParamAngleX'), 20);
      physics.evaluate(model, 0.016);
    }
    expect(value(b, 'ParamHair')).toBeCloseTo(-value(a, 'ParamHair'), 6);
  });
});
