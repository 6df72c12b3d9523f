// Installs and updates run one at a time, in the order they were asked for.
// `onChange` is told whenever the waiting list changes.

export class Queue {
  constructor(runOne, onChange = () => {}) {
    this.runOne = runOne;
    this.onChange = onChange;
    this.items = [];
    this.active = null;
  }

  // A resumed key may wait behind its own job that is still winding down.
  add(key, resume = false) {
    if (this.items.includes(key) || (this.active === key && !resume)) return;
    this.items.push(key);
    // After the pump: a key that starts at once never waited.
    this.pump();
    this.onChange();
  }

  remove(key) {
    if (!this.items.includes(key)) return;
    this.items = this.items.filter((k) => k !== key);
    this.onChange();
  }

  isQueued(key) {
    return this.items.includes(key);
  }

  isActive(key) {
    return this.active === key;
  }

  get queued() {
    return [...this.items];
  }

  async pump() {
    if (this.active !== null) return;
    const key = this.items.shift();
    if (key === undefined) return;
    this.active = key;
    this.onChange();
    try {
      await this.runOne(key);
    } finally {
      this.active = null;
      this.pump();
    }
  }
}
