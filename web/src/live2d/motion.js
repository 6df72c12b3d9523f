// Motions from ".motion3.json" files: curves of segments (linear, cubic Bézier,
// stepped, inverse stepped) evaluated at the motion's time, faded in and out, and
// the manager that plays them.

import { idOf } from './framework.js';

const LINEAR = 0;
const BEZIER = 1;
const STEPPED = 2;
const INVERSE_STEPPED = 3;
// Points each segment type adds after its type number.
const POINTS_OF = new Map([
  [LINEAR, 1],
  [BEZIER, 3],
  [STEPPED, 1],
  [INVERSE_STEPPED, 1],
]);
const DEFAULT_FADE_SECONDS = 1;

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);

function unusable(text) {
  return new Error(`motion3 data is not usable: ${text}`);
}

// The segments of one curve: {type, points: [{t, v}, …]} with the start point first.
function parseSegments(values, where) {
  if (!Array.isArray(values) || values.length < 2 || !values.every(isFiniteNumber)) {
    throw unusable(`${where} needs a start point and numbers only`);
  }
  const segments = [];
  let start = { t: values[0], v: values[1] };
  let at = 2;
  while (at < values.length) {
    const type = values[at];
    const count = POINTS_OF.get(type);
    if (count === undefined) throw unusable(`${where} has a segment of unknown type ${type}`);
    if (at + 1 + 2 * count > values.length) throw unusable(`${where} ends inside a segment`);
    const points = [start];
    for (let i = 0; i < count; i += 1) points.push({ t: values[at + 1 + 2 * i], v: values[at + 2 + 2 * i] });
    const end = points[points.length - 1];
    if (end.t < start.t) throw unusable(`${where} goes back in time`);
    segments.push({ type, points });
    start = end;
    at += 1 + 2 * count;
  }
  return { first: { t: values[0], v: values[1] }, last: start, segments };
}

const cubic = (a, b, c, d, u) => {
  const r = 1 - u;
  return r * r * r * a + 3 * r * r * u * b + 3 * r * u * u * c + u * u * u * d;
};

// The Bézier's value where its time coordinate reaches t: the curve parameter is
// found by bisection, since the time coordinate runs from the segment's start to
// its end.
function bezierAt([p0, c1, c2, p1], t) {
  let low = 0;
  let high = 1;
  for (let i = 0; i < 40; i += 1) {
    const mid = (low + high) / 2;
    if (cubic(p0.t, c1.t, c2.t, p1.t, mid) < t) low = mid;
    else high = mid;
  }
  return cubic(p0.v, c1.v, c2.v, p1.v, (low + high) / 2);
}

function segmentAt({ type, points }, t) {
  const start = points[0];
  const end = points[points.length - 1];
  switch (type) {
    case LINEAR:
      return end.t === start.t ? end.v : start.v + ((end.v - start.v) * (t - start.t)) / (end.t - start.t);
    case BEZIER:
      return bezierAt(points, t);
    case STEPPED:
      return t < end.t ? start.v : end.v;
    default:
      return t > start.t ? end.v : start.v;
  }
}

export function curveValueAt(curve, t) {
  if (t <= curve.first.t) return curve.first.v;
  const segment = curve.segments.find((s) => t <= s.points[s.points.length - 1].t);
  return segment ? segmentAt(segment, t) : curve.last.v;
}

// Sine easing of a fade's progress, 0 to 1.
const eased = (progress) => (progress <= 0 ? 0 : progress >= 1 ? 1 : 0.5 - 0.5 * Math.cos(progress * Math.PI));

export class CubismMotion {
  // Throws for bytes that are not a motion3 document; null when it has no curves.
  static create(bytes, length) {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes, 0, length) : bytes.subarray(0, length);
    const json = JSON.parse(new TextDecoder().decode(view));
    if (!isObject(json) || !isObject(json.Meta)) throw unusable('no Meta');
    const duration = json.Meta.Duration;
    if (!isFiniteNumber(duration) || duration < 0) throw unusable('Meta.Duration must be a number of seconds');
    if (!Array.isArray(json.Curves)) throw unusable('Curves must be a list');
    const curves = json.Curves.map((curve, i) => {
      const where = `curve ${i}`;
      if (!isObject(curve)) throw unusable(`${where} is not an object`);
      if (!['Model', 'Parameter', 'PartOpacity'].includes(curve.Target)) throw unusable(`${where} has no known Target`);
      if (typeof curve.Id !== 'string' || curve.Id === '') throw unusable(`${where} has no Id`);
      return { target: curve.Target, id: curve.Id, ...parseSegments(curve.Segments, where) };
    });
    if (curves.length === 0) return null;
    const fade = (value) => (isFiniteNumber(value) && value >= 0 ? value : DEFAULT_FADE_SECONDS);
    return new CubismMotion(duration, curves, fade(json.Meta.FadeInTime), fade(json.Meta.FadeOutTime));
  }

  constructor(duration, curves, fadeIn, fadeOut) {
    this.duration = duration;
    this.curves = curves;
    this.fadeIn = fadeIn;
    this.fadeOut = fadeOut;
    this.loop = false;
    this.loopFadeIn = true;
    this.eyeBlinkIds = [];
    this.lipSyncIds = [];
  }

  setEffectIds(eyeBlinkIds, lipSyncIds) {
    this.eyeBlinkIds = [...eyeBlinkIds];
    this.lipSyncIds = [...lipSyncIds];
  }

  setIsLoop(loop) {
    this.loop = loop;
  }

  // Whether each new round of a looping motion fades in again.
  setLoopFadeIn(on) {
    this.loopFadeIn = on;
  }

  setFadeInTime(seconds) {
    this.fadeIn = seconds;
  }

  setFadeOutTime(seconds) {
    this.fadeOut = seconds;
  }

  // Sets the model's parameters for `elapsed` seconds into the motion, blended in
  // by `weight`. The model curves "EyeBlink" and "LipSync" drive the effect ids;
  // part opacities and the model's opacity are left alone, as the renderer draws
  // whole textures.
  apply(model, elapsed, weight) {
    const t = this.loop && this.duration > 0 ? elapsed % this.duration : Math.min(elapsed, this.duration);
    for (const curve of this.curves) {
      const value = curveValueAt(curve, t);
      if (curve.target === 'Parameter') {
        model.setParameterValueById(idOf(curve.id), value, weight);
      } else if (curve.target === 'Model' && curve.id === 'EyeBlink') {
        for (const id of this.eyeBlinkIds) model.multiplyParameterValueById(id, value, weight);
      } else if (curve.target === 'Model' && curve.id === 'LipSync') {
        for (const id of this.lipSyncIds) model.addParameterValueById(id, value, weight);
      }
    }
  }
}

// One playing motion: when it started, when its current round began, and when it
// ends (never, for a loop that nothing has replaced).
class Playing {
  constructor(motion, priority, now) {
    this.motion = motion;
    this.priority = priority;
    this.start = now;
    this.end = motion.loop ? Infinity : now + motion.duration;
    this.replaced = false;
  }

  fadeOutFrom(now) {
    this.replaced = true;
    this.end = Math.min(this.end, now + this.motion.fadeOut);
  }

  weightAt(now) {
    const { motion } = this;
    const elapsed = now - this.start;
    const roundStart = motion.loop && motion.loopFadeIn && motion.duration > 0 ? elapsed % motion.duration : elapsed;
    const fadeIn = motion.fadeIn > 0 ? eased(roundStart / motion.fadeIn) : 1;
    const fadeOut = motion.fadeOut > 0 && this.end !== Infinity ? eased((this.end - now) / motion.fadeOut) : 1;
    return fadeIn * fadeOut;
  }
}

export class CubismMotionManager {
  constructor() {
    this.playing = [];
    this.time = 0;
  }

  // Starts `motion` unless one of a higher priority is still playing; the others fade
  // out. The third argument of the vendor's form (delete when done) has no meaning
  // where memory is collected.
  startMotionPriority(motion, _autoDelete, priority) {
    if (this.playing.some((p) => !p.replaced && this.time < p.end && p.priority > priority)) return false;
    for (const p of this.playing) p.fadeOutFrom(this.time);
    this.playing.push(new Playing(motion, priority, this.time));
    return true;
  }

  // Moves the motions on by `seconds`; answers whether any set parameters.
  updateMotion(model, seconds) {
    this.time += seconds;
    this.playing = this.playing.filter((p) => this.time < p.end);
    for (const p of this.playing) p.motion.apply(model, this.time - p.start, p.weightAt(this.time));
    return this.playing.length > 0;
  }

  isFinished() {
    return this.playing.every((p) => this.time >= p.end);
  }
}
