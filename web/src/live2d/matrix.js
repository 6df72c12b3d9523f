// 4x4 matrices in WebGL's column order. The relative operations multiply on the
// right, so the operation named last acts on a point first.

function multiply(a, b) {
  const out = new Float32Array(16);
  for (let col = 0; col < 4; col += 1) {
    for (let row = 0; row < 4; row += 1) {
      let sum = 0;
      for (let k = 0; k < 4; k += 1) sum += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  }
  return out;
}

export class CubismMatrix44 {
  constructor() {
    this.tr = new Float32Array(16);
    this.loadIdentity();
  }

  loadIdentity() {
    this.tr.fill(0);
    this.tr[0] = 1;
    this.tr[5] = 1;
    this.tr[10] = 1;
    this.tr[15] = 1;
  }

  getArray() {
    return this.tr;
  }

  // Sets the scale factors themselves.
  scale(x, y) {
    this.tr[0] = x;
    this.tr[5] = y;
  }

  scaleRelative(x, y) {
    const s = new CubismMatrix44();
    s.scale(x, y);
    this.multiplyByMatrix(s);
  }

  translateRelative(x, y) {
    const t = new CubismMatrix44();
    t.tr[12] = x;
    t.tr[13] = y;
    this.multiplyByMatrix(t);
  }

  multiplyByMatrix(m) {
    this.tr = multiply(this.tr, m.getArray());
  }

  // Where the point (x, y) lands.
  transformPoint(x, y) {
    const m = this.tr;
    return [m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]];
  }
}

// A model's canvas (in its own units) fitted to 2 units of height, or of width.
export class CubismModelMatrix extends CubismMatrix44 {
  constructor(width, height) {
    super();
    this.width = width;
    this.height = height;
    this.setHeight(2);
  }

  setWidth(w) {
    const s = w / this.width;
    this.scale(s, s);
  }

  setHeight(h) {
    const s = h / this.height;
    this.scale(s, s);
  }
}
