// Breathing: sine waves added to parameters, on a clock that runs only while it is applied.

export class BreathParameterData {
  constructor(parameterId, offset, peak, cycle, weight) {
    this.parameterId = parameterId;
    this.offset = offset;
    this.peak = peak;
    this.cycle = cycle;
    this.weight = weight;
  }
}

export class CubismBreath {
  static create() {
    return new CubismBreath();
  }

  constructor() {
    this.parameters = [];
    this.currentTime = 0;
  }

  setParameters(list) {
    this.parameters = [...list];
  }

  // Each parameter gets weight × (offset + peak × sin(2π t / cycle)) added.
  updateParameters(model, seconds) {
    this.currentTime += seconds;
    const angle = this.currentTime * 2 * Math.PI;
    for (const p of this.parameters) {
      model.addParameterValueById(p.parameterId, p.offset + p.peak * Math.sin(angle / p.cycle), p.weight);
    }
  }
}
