// The stage's zoom and pan.
import { expect, it } from 'vitest';
import { StageView } from '../src/sprite-stage.js';

it.each([
  ['a step in', [20], 120],
  ['a step out', [-20], 80],
  ['steps past the top', Array(20).fill(20), 400],
  ['steps past the bottom', Array(5).fill(-20), 40],
])('zooms by %s, within 40 to 400 per cent', (_, steps, zoom) => {
  const view = new StageView();
  for (const step of steps) view.zoomBy(step);
  expect(view.zoom).toBe(zoom);
});

it('zooms in by 10 for a wheel turn away from the user and out for one towards', () => {
  const view = new StageView();
  view.wheel(-3);
  view.wheel(-100);
  view.wheel(1);
  expect(view.zoom).toBe(110);
});

it('moves the figure by the drags, and reset brings back the plain view', () => {
  const view = new StageView();
  view.panBy(5, -3);
  view.panBy(2, 1);
  view.zoomBy(50);
  expect(view.transform()).toBe('translate(7px, -2px) scale(1.5)');
  view.reset();
  expect(view.transform()).toBe('translate(0px, 0px) scale(1)');
});
