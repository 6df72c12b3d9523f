// The stage's "latest wins" sequencing: tickets, and the model slot's loads.
import { describe, expect, it, vi } from 'vitest';
import { Latest, ModelSlot } from '../src/sprite-loads.js';

describe('Latest', () => {
  it('keeps only the newest ticket current, until cancelled or closed', () => {
    const latest = new Latest();
    const first = latest.take();
    expect(first()).toBe(true);
    const second = latest.take();
    expect([first(), second()]).toEqual([false, true]);
    latest.cancel();
    expect(second()).toBe(false);
    const third = latest.take();
    expect(third()).toBe(true);
    latest.close();
    expect([third(), latest.take()()]).toEqual([false, false]);
  });
});

// Loads that finish when the test says.
function scriptedLoads() {
  const loads = [];
  const start = (canvas) => () =>
    new Promise((resolve, reject) => {
      const handle = { canvas, destroy: vi.fn() };
      loads.push({ handle, finish: () => resolve({ handle, loadMs: 7 }), fail: reject });
    });
  return { loads, start };
}

describe('ModelSlot', () => {
  const canvas = { id: 'one' };
  const other = { id: 'two' };

  it('shows a finished load, and says whether it replaced another model', async () => {
    const slot = new ModelSlot();
    const { loads, start } = scriptedLoads();
    const shown = vi.fn();
    const first = slot.handleFor('a', canvas, start(canvas), shown);
    loads[0].finish();
    expect(await first).toBe(loads[0].handle);
    expect(slot.handle).toBe(loads[0].handle);
    expect([slot.shows('a', canvas), slot.shows('a', other), slot.shows('b', canvas)]).toEqual([true, false, false]);
    // The same model on another canvas is no new model; another model is.
    const second = slot.handleFor('a', other, start(other), shown);
    expect(loads[0].handle.destroy).toHaveBeenCalledOnce();
    loads[1].finish();
    await second;
    const third = slot.handleFor('b', other, start(other), shown);
    loads[2].finish();
    await third;
    expect(shown.mock.calls).toEqual([
      [7, true],
      [7, false],
      [7, true],
    ]);
  });

  it('hands out the load in flight of the same model on the same canvas, and starts another otherwise', async () => {
    const slot = new ModelSlot();
    const { loads, start } = scriptedLoads();
    const first = slot.handleFor('a', canvas, start(canvas), () => {});
    const again = slot.handleFor('a', canvas, start(canvas), () => {});
    expect(again).toBe(first);
    expect(loads).toHaveLength(1);
    const newer = slot.handleFor('b', canvas, start(canvas), () => {});
    expect(loads).toHaveLength(2);
    loads[1].finish();
    loads[0].finish();
    expect(await newer).toBe(loads[1].handle);
    // The overtaken load gives up its model.
    expect(await first).toBeNull();
    expect(loads[0].handle.destroy).toHaveBeenCalledOnce();
    expect(slot.handle).toBe(loads[1].handle);
  });

  it.each([
    ['dropped', (slot) => slot.drop()],
    ['closed', (slot) => slot.close()],
  ])('destroys a load that finishes after the slot was %s', async (_, end) => {
    const slot = new ModelSlot();
    const { loads, start } = scriptedLoads();
    const shown = vi.fn();
    const load = slot.handleFor('a', canvas, start(canvas), shown);
    end(slot);
    loads[0].finish();
    expect(await load).toBeNull();
    expect(loads[0].handle.destroy).toHaveBeenCalledOnce();
    expect(shown).not.toHaveBeenCalled();
    expect(slot.handle).toBeNull();
  });

  it('starts a new load after a failed one', async () => {
    const slot = new ModelSlot();
    const { loads, start } = scriptedLoads();
    const failed = slot.handleFor('a', canvas, start(canvas), () => {});
    loads[0].fail(new Error('bad model'));
    await expect(failed).rejects.toThrow('bad model');
    slot.handleFor('a', canvas, start(canvas), () => {});
    expect(loads).toHaveLength(2);
  });

  it('lets no load finish into a closed slot', async () => {
    const slot = new ModelSlot();
    const { loads, start } = scriptedLoads();
    slot.close();
    const late = slot.handleFor('a', canvas, start(canvas), () => {});
    loads[0].finish();
    expect(await late).toBeNull();
    expect(loads[0].handle.destroy).toHaveBeenCalledOnce();
  });
});
