// A moc and the models made from it, over the core's parameter table. Ids are the
// framework's id objects; an id the model has not seen joins its table.

import { idOf, logError } from './framework.js';

export class CubismModel {
  constructor(coreModel) {
    this.core = coreModel;
    this.table = coreModel.parameters;
    this.saved = [];
  }

  index(id) {
    return this.table.ensure(id.getString());
  }

  getParameterCount() {
    return this.table.count;
  }

  getParameterId(index) {
    return idOf(this.table.ids[index]);
  }

  getParameterMinimumValue(index) {
    return this.table.minimums[index];
  }

  getParameterMaximumValue(index) {
    return this.table.maximums[index];
  }

  getParameterDefaultValue(index) {
    return this.table.defaults[index];
  }

  getParameterValueById(id) {
    return this.table.values[this.index(id)];
  }

  // With a weight below 1 the value moves that part of the way from the current one.
  setParameterValueById(id, value, weight = 1) {
    const i = this.index(id);
    const current = this.table.values[i];
    this.table.set(i, weight === 1 ? value : current + (value - current) * weight);
  }

  addParameterValueById(id, value, weight = 1) {
    const i = this.index(id);
    this.table.set(i, this.table.values[i] + value * weight);
  }

  multiplyParameterValueById(id, value, weight = 1) {
    const i = this.index(id);
    this.table.set(i, this.table.values[i] * (1 + (value - 1) * weight));
  }

  saveParameters() {
    this.saved = this.table.values.slice();
  }

  // Every parameter goes back to its saved value; one that joined later, to its default.
  loadParameters() {
    const { values, defaults } = this.table;
    for (let i = 0; i < values.length; i += 1) values[i] = i < this.saved.length ? this.saved[i] : defaults[i];
  }

  // The core deforms no meshes, so the parameters have nothing to move yet.
  update() {}

  getCanvasWidth() {
    return this.core.canvas.width;
  }

  getCanvasHeight() {
    return this.core.canvas.height;
  }

  getPartCount() {
    return this.core.partCount;
  }
}

export class CubismMoc {
  // Null when the core is missing or refuses the bytes. The consistency check also
  // refuses a moc whose header is cut short.
  static create(bytes, shouldCheckMocConsistency) {
    const core = globalThis.Live2DCubismCore;
    if (!core) {
      logError('the Live2D core is not loaded');
      return null;
    }
    const moc = core.Moc.fromBytes(bytes, shouldCheckMocConsistency);
    if (moc === null) {
      logError('the moc data is not a moc3 file this core reads');
      return null;
    }
    return new CubismMoc(core, moc);
  }

  constructor(core, moc) {
    this.coreLibrary = core;
    this.moc = moc;
  }

  createModel() {
    const model = this.coreLibrary.Model.fromMoc(this.moc);
    return model === null ? null : new CubismModel(model);
  }

  deleteModel(model) {
    model.core.release();
  }

  delete() {
    this.moc.release();
  }
}
