// The sprite stage's asynchronous work under one rule: the latest wins. Each piece of
// work takes a ticket; a ticket stays current until a newer one is taken, the tickets
// are cancelled, or the sequence is closed for good, and work whose ticket is no
// longer current stops where it is.

export class Latest {
  #number = 0;
  #closed = false;

  // A ticket: answers whether it is still the current one.
  take() {
    const number = ++this.#number;
    return () => number === this.#number && !this.#closed;
  }

  // No ticket taken so far is current any more.
  cancel() {
    this.#number += 1;
  }

  close() {
    this.#closed = true;
  }
}

// The Live2D model on the stage: at most one shown, at most one load that counts. A
// load overtaken by a newer one, by `drop` or by `close` destroys its handle when it
// finishes.
export class ModelSlot {
  #loads = new Latest();
  #shown = null; // {path, handle}
  #pending = null; // {path, canvas, promise}

  get handle() {
    return this.#shown?.handle ?? null;
  }

  // Whether the model of `path` is shown on `canvas`.
  shows(path, canvas) {
    return this.#shown?.path === path && this.#shown.handle.canvas === canvas;
  }

  // The handle of the model of `path` on `canvas`: that of the load of it still in
  // flight, else of a new load by `start()` (a promise of {handle, loadMs}) that
  // replaces the model shown. When a new load's model takes the stage,
  // `onShown(loadMs, isNewModel)` runs first; `isNewModel` tells whether it replaced
  // another model's path rather than the same model on another canvas. Answers null
  // when the load was overtaken.
  handleFor(path, canvas, start, onShown) {
    if (this.#pending?.path === path && this.#pending.canvas === canvas) return this.#pending.promise;
    const isNewModel = this.#shown?.path !== path;
    this.drop();
    const current = this.#loads.take();
    const promise = start().then(({ handle, loadMs }) => {
      if (!current()) {
        handle.destroy();
        return null;
      }
      this.#pending = null;
      this.#shown = { path, handle };
      onShown(loadMs, isNewModel);
      return handle;
    });
    this.#pending = { path, canvas, promise };
    // A failed load is not waited for again; the next request starts a new one.
    promise.catch(() => {
      if (this.#pending?.promise === promise) this.#pending = null;
    });
    return promise;
  }

  // Destroys the model shown; a load in flight is overtaken.
  drop() {
    this.#loads.cancel();
    this.#pending = null;
    this.#shown?.handle.destroy();
    this.#shown = null;
  }

  // Drops the model for good: no load finishes into the slot after this.
  close() {
    this.#loads.close();
    this.drop();
  }
}
