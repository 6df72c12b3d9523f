// Installs and updates run one at a time, in the order they were asked for.

export class Queue {
  constructor(runOne) {
    this.runOne = runOne;
    this.items = [];
    this.active = null;
  }

  // A resumed key may wait behind its own job that is still winding down.
  add(key, resume = false) {
    if (this.items.includes(key) || (this.active === key && !resume)) return;
    this.items.push(key);
    this.pump();
  }

  remove(key) {
    this.items = this.items.filter((k) => k !== key);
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
    try {
      await this.runOne(key);
    } finally {
      this.active = null;
      this.pump();
    }
  }
}
