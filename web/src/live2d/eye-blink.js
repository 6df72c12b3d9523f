// Eye blinking on its own timing: open for a few seconds, then close, stay shut a
// moment and open again. 1 is open, 0 shut.

const CLOSING_SECONDS = 0.1;
const CLOSED_SECONDS = 0.05;
const OPENING_SECONDS = 0.15;
// Open spells last 2 to 6 seconds, 4 on average.
const openSeconds = () => 2 + 4 * Math.random();

export class CubismEyeBlink {
  // Made without model settings; the ids come from setParameterIds.
  static create() {
    return new CubismEyeBlink();
  }

  constructor() {
    this.ids = [];
    this.time = 0;
    this.phase = 'open';
    this.phaseStart = 0;
    this.nextBlink = openSeconds();
  }

  setParameterIds(ids) {
    this.ids = [...ids];
  }

  enter(phase) {
    this.phase = phase;
    this.phaseStart = this.time;
  }

  // How open the eyes are now, moving on through the phases.
  openness() {
    const elapsed = this.time - this.phaseStart;
    switch (this.phase) {
      case 'closing':
        if (elapsed < CLOSING_SECONDS) return 1 - elapsed / CLOSING_SECONDS;
        this.enter('closed');
        return 0;
      case 'closed':
        if (elapsed >= CLOSED_SECONDS) this.enter('opening');
        return 0;
      case 'opening':
        if (elapsed < OPENING_SECONDS) return elapsed / OPENING_SECONDS;
        this.enter('open');
        this.nextBlink = this.time + openSeconds();
        return 1;
      default:
        if (this.time >= this.nextBlink) this.enter('closing');
        return 1;
    }
  }

  updateParameters(model, seconds) {
    this.time += seconds;
    const value = this.openness();
    for (const id of this.ids) model.setParameterValueById(id, value);
  }
}
