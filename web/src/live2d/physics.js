// Physics from ".physics3.json" files: each setting is a chain of particles hanging
// from a root that its input parameters move and turn. Every particle trails the
// place where it would hang at rest, by its mobility, delay and acceleration; the
// outputs read how far a particle swings away from that place, so they settle back
// to 0 once the inputs hold still.

import { idOf } from './framework.js';

// How quickly a particle of acceleration 1 and delay 1 catches up, per second.
const RESPONSE_PER_SECOND = 10;
const DEGREES = 180 / Math.PI;

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);

function unusable(text) {
  return new Error(`physics3 data is not usable: ${text}`);
}

function numberOf(object, key, where) {
  const value = isObject(object) ? object[key] : undefined;
  if (!isFiniteNumber(value)) throw unusable(`${where}.${key} must be a number`);
  return value;
}

function parameterId(ref, where) {
  if (!isObject(ref) || ref.Target !== 'Parameter' || typeof ref.Id !== 'string' || ref.Id === '') {
    throw unusable(`${where} must name a parameter`);
  }
  return idOf(ref.Id);
}

function kindOf(value, where) {
  if (value !== 'X' && value !== 'Y' && value !== 'Angle') throw unusable(`${where}.Type must be X, Y or Angle`);
  return value;
}

function range(object, where) {
  if (!isObject(object)) throw unusable(`${where} must be an object`);
  return {
    min: numberOf(object, 'Minimum', where),
    max: numberOf(object, 'Maximum', where),
  };
}

function parseSetting(setting, s) {
  const where = `PhysicsSettings[${s}]`;
  if (!isObject(setting)) throw unusable(`${where} must be an object`);
  for (const key of ['Input', 'Output', 'Vertices']) {
    if (!Array.isArray(setting[key])) throw unusable(`${where}.${key} must be a list`);
  }
  if (setting.Vertices.length < 2) throw unusable(`${where} needs at least two vertices`);
  const normalization = isObject(setting.Normalization) ? setting.Normalization : null;
  if (normalization === null) throw unusable(`${where}.Normalization must be an object`);
  const particles = setting.Vertices.map((vertex, i) => {
    const at = `${where}.Vertices[${i}]`;
    if (!isObject(vertex)) throw unusable(`${at} must be an object`);
    const position = { x: numberOf(vertex.Position, 'X', `${at}.Position`), y: numberOf(vertex.Position, 'Y', `${at}.Position`) };
    return {
      rest: position,
      mobility: numberOf(vertex, 'Mobility', at),
      delay: numberOf(vertex, 'Delay', at),
      acceleration: numberOf(vertex, 'Acceleration', at),
      radius: numberOf(vertex, 'Radius', at),
      position: { ...position },
    };
  });
  const inputs = setting.Input.map((input, i) => {
    const at = `${where}.Input[${i}]`;
    if (!isObject(input)) throw unusable(`${at} must be an object`);
    return {
      id: parameterId(input.Source, `${at}.Source`),
      weight: numberOf(input, 'Weight', at) / 100,
      kind: kindOf(input.Type, at),
      sign: input.Reflect === true ? -1 : 1,
    };
  });
  const outputs = setting.Output.map((output, i) => {
    const at = `${where}.Output[${i}]`;
    if (!isObject(output)) throw unusable(`${at} must be an object`);
    const vertex = numberOf(output, 'VertexIndex', at);
    if (!Number.isInteger(vertex) || vertex < 1 || vertex >= particles.length) {
      throw unusable(`${at}.VertexIndex must name a vertex after the first`);
    }
    return {
      id: parameterId(output.Destination, `${at}.Destination`),
      vertex,
      scale: numberOf(output, 'Scale', at),
      weight: numberOf(output, 'Weight', at) / 100,
      kind: kindOf(output.Type, at),
      sign: output.Reflect === true ? -1 : 1,
    };
  });
  return {
    inputs,
    outputs,
    particles,
    position: range(normalization.Position, `${where}.Normalization.Position`),
    angle: range(normalization.Angle, `${where}.Normalization.Angle`),
  };
}

const clamp = (value, { min, max }) => Math.min(Math.max(value, Math.min(min, max)), Math.max(min, max));
const rotate = ({ x, y }, radians) => ({
  x: x * Math.cos(radians) - y * Math.sin(radians),
  y: x * Math.sin(radians) + y * Math.cos(radians),
});

// Where particle i would hang at rest below its parent, with the chain turned by `radians`.
function restPlace(particles, i, radians) {
  const parent = particles[i - 1];
  const offset = rotate({ x: particles[i].rest.x - parent.rest.x, y: particles[i].rest.y - parent.rest.y }, radians);
  return { x: parent.position.x + offset.x, y: parent.position.y + offset.y };
}

function simulate(setting, model, seconds) {
  let dx = 0;
  let dy = 0;
  let degrees = 0;
  for (const input of setting.inputs) {
    const value = model.getParameterValueById(input.id) * input.weight * input.sign;
    if (input.kind === 'X') dx += value;
    else if (input.kind === 'Y') dy += value;
    else degrees += value;
  }
  dx = clamp(dx, setting.position);
  dy = clamp(dy, setting.position);
  const radians = clamp(degrees, setting.angle) / DEGREES;
  const { particles } = setting;
  const root = particles[0];
  root.position = { x: root.rest.x + dx, y: root.rest.y + dy };
  const rests = [root.position];
  for (let i = 1; i < particles.length; i += 1) {
    const p = particles[i];
    const rest = restPlace(particles, i, radians);
    const follow = 1 - Math.exp((-seconds * RESPONSE_PER_SECOND * Math.max(p.acceleration, 0)) / Math.max(p.delay, 0.01));
    const trailed = {
      x: p.position.x + (rest.x - p.position.x) * follow,
      y: p.position.y + (rest.y - p.position.y) * follow,
    };
    const mobility = Math.min(Math.max(p.mobility, 0), 1);
    const free = { x: rest.x + (trailed.x - rest.x) * mobility, y: rest.y + (trailed.y - rest.y) * mobility };
    // The particle keeps its distance from its parent.
    const parent = particles[i - 1].position;
    const length = Math.hypot(free.x - parent.x, free.y - parent.y);
    const radius = p.radius > 0 ? p.radius : Math.hypot(rest.x - parent.x, rest.y - parent.y);
    p.position = length > 0 ? { x: parent.x + ((free.x - parent.x) * radius) / length, y: parent.y + ((free.y - parent.y) * radius) / length } : rest;
    rests.push(rest);
  }
  for (const output of setting.outputs) {
    const p = particles[output.vertex].position;
    const rest = rests[output.vertex];
    const parent = particles[output.vertex - 1].position;
    let swing;
    if (output.kind === 'X') swing = p.x - rest.x;
    else if (output.kind === 'Y') swing = p.y - rest.y;
    else swing = (Math.atan2(p.y - parent.y, p.x - parent.x) - Math.atan2(rest.y - parent.y, rest.x - parent.x)) * DEGREES;
    if (output.kind === 'Angle') swing = ((swing + 540) % 360) - 180;
    model.setParameterValueById(output.id, swing * output.scale * output.sign, output.weight);
  }
}

export class CubismPhysics {
  // Throws for bytes that are not a physics3 document.
  static create(bytes, length) {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes, 0, length) : bytes.subarray(0, length);
    const json = JSON.parse(new TextDecoder().decode(view));
    if (!isObject(json) || !Array.isArray(json.PhysicsSettings)) throw unusable('PhysicsSettings must be a list');
    return new CubismPhysics(json.PhysicsSettings.map(parseSetting));
  }

  constructor(settings) {
    this.settings = settings;
  }

  evaluate(model, seconds) {
    for (const setting of this.settings) simulate(setting, model, seconds);
  }
}
