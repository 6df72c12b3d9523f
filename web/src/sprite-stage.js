// The sprite stage's view: its zoom in per cent and the figure's pan in pixels, and the
// pointer and wheel gestures that move them.

const ZOOM_MIN = 40;
const ZOOM_MAX = 400;
const WHEEL_STEP = 10;

export class StageView {
  zoom = 100;
  x = 0;
  y = 0;

  zoomBy(step) {
    this.zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, this.zoom + step));
  }

  // A wheel turn away from the user zooms in.
  wheel(deltaY) {
    this.zoomBy(deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP);
  }

  panBy(dx, dy) {
    this.x += dx;
    this.y += dy;
  }

  reset() {
    this.zoom = 100;
    this.x = 0;
    this.y = 0;
  }

  // The composite figure's CSS transform.
  transform() {
    return `translate(${this.x}px, ${this.y}px) scale(${this.zoom / 100})`;
  }
}

// Binds dragging with the main button, which reports each move to `onDrag(dx, dy)` in
// pixels, and the wheel, which reports to `onWheel(deltaY)`. The tools and the chips
// take their own presses, and over the chips the wheel scrolls their row.
export function bindStageGestures(stage, { onDrag, onWheel }) {
  let drag = null;
  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || event.target.closest('.sprite-tools, .sprite-combo')) return;
    drag = { x: event.clientX, y: event.clientY, pointer: event.pointerId };
    stage.setPointerCapture?.(event.pointerId);
    stage.classList.add('is-dragging');
  });
  stage.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    drag.x = event.clientX;
    drag.y = event.clientY;
    onDrag(dx, dy);
  });
  const endDrag = (event) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    if (stage.hasPointerCapture?.(event.pointerId)) stage.releasePointerCapture(event.pointerId);
    drag = null;
    stage.classList.remove('is-dragging');
  };
  stage.addEventListener('pointerup', endDrag);
  stage.addEventListener('pointercancel', endDrag);
  stage.addEventListener(
    'wheel',
    (event) => {
      if (event.target.closest('.sprite-combo')) return;
      event.preventDefault();
      onWheel(event.deltaY);
    },
    { passive: false },
  );
}
