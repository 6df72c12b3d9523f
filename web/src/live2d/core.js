// The launcher's own Live2D core, loaded by the start page as a classic script
// before the main module; it puts `Live2DCubismCore` on the global object.
//
// It reads a moc file's header (the "MOC3" magic, the format version and the byte
// order) and keeps a model's parameter table. It does not decode the meshes and
// deformers behind the header: that layout is the vendor's and closed, so a model
// has no drawables and no parts here, and the renderer draws each texture whole.
(function install(global) {
  'use strict';

  const MAGIC = [0x4d, 0x4f, 0x43, 0x33];
  const HEADER_SIZE = 64;
  // Format versions 1 to 5 are the ones published so far.
  const LATEST_MOC_VERSION = 5;
  // Without decoded meshes a model's canvas is a square of 2 units, the height the
  // framework's model matrix fits to the view.
  const CANVAS_UNITS = 2;

  function byteView(bytes) {
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return null;
  }

  // The header's facts, or null when the bytes are not a moc this core can use. The
  // consistency check also refuses a header cut short and an unknown byte order.
  function readMocHeader(bytes, checkConsistency) {
    const data = byteView(bytes);
    if (data === null || data.length < 6) return null;
    if (MAGIC.some((byte, i) => data[i] !== byte)) return null;
    const version = data[4];
    if (version < 1 || version > LATEST_MOC_VERSION) return null;
    if (checkConsistency && (data.length < HEADER_SIZE || data[5] > 1)) return null;
    return { version, bigEndian: data[5] === 1 };
  }

  class Moc {
    constructor(header) {
      this.version = header.version;
      this.bigEndian = header.bigEndian;
      this.released = false;
    }

    static fromBytes(bytes, checkConsistency) {
      const header = readMocHeader(bytes, checkConsistency);
      return header === null ? null : new Moc(header);
    }

    release() {
      this.released = true;
    }
  }

  // A model's parameters: the moc's own (none that this core can decode) and every id
  // the framework drives it with, which joins the table with the value 0 and no limits.
  class ParameterTable {
    constructor() {
      this.ids = [];
      this.values = [];
      this.minimums = [];
      this.maximums = [];
      this.defaults = [];
      this.indexById = new Map();
    }

    get count() {
      return this.ids.length;
    }

    indexOf(id) {
      return this.indexById.get(id) ?? -1;
    }

    // The index of `id`, added to the table when it is new.
    ensure(id) {
      const index = this.indexOf(id);
      if (index >= 0) return index;
      this.indexById.set(id, this.ids.length);
      this.ids.push(id);
      this.values.push(0);
      this.minimums.push(-Infinity);
      this.maximums.push(Infinity);
      this.defaults.push(0);
      return this.ids.length - 1;
    }

    // Values are kept within the parameter's limits.
    set(index, value) {
      this.values[index] = Math.min(this.maximums[index], Math.max(this.minimums[index], value));
    }
  }

  class Model {
    constructor(moc) {
      this.moc = moc;
      this.parameters = new ParameterTable();
      this.partCount = 0;
      this.canvas = { width: CANVAS_UNITS, height: CANVAS_UNITS };
      this.released = false;
    }

    static fromMoc(moc) {
      if (moc === null || moc.released) return null;
      return new Model(moc);
    }

    release() {
      this.released = true;
    }
  }

  global.Live2DCubismCore = Object.freeze({ Moc, Model });
})(globalThis);
