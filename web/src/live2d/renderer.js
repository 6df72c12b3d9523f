// Draws a model with WebGL. The core decodes no meshes, so each bound texture is
// drawn whole, as one quad over the model's canvas, in index order, through the
// projection it is given. Colours are premultiplied by alpha all the way to the
// frame buffer.

import { logWarning } from './framework.js';
import { CubismMatrix44 } from './matrix.js';

const VERTEX_SHADER = `
attribute vec2 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_matrix;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_matrix * vec4(a_position, 0.0, 1.0);
  v_texCoord = a_texCoord;
}`;

const FRAGMENT_SHADER = `
precision mediump float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform bool u_premultiplied;
void main() {
  vec4 colour = texture2D(s_texture, v_texCoord);
  gl_FragColor = u_premultiplied ? colour : vec4(colour.rgb * colour.a, colour.a);
}`;

// Whether a model's meshes move with its parameters; told to the member by the viewer.
export const DEFORMS_MESHES = false;

let deformationWarned = false;

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
    const text = gl.getShaderInfoLog(shader);
    gl.deleteShader(shader);
    throw new Error(`shader failed to compile: ${text}`);
  }
  return shader;
}

export class CubismRenderer_WebGL {
  constructor() {
    this.model = null;
    this.gl = null;
    this.textures = new Map();
    this.mvp = new CubismMatrix44();
    this.premultiplied = false;
    this.frameBuffer = null;
    this.viewport = [0, 0, 0, 0];
  }

  // Masks clip drawables; a model without decoded drawables has nothing to clip, so
  // neither the number of mask buffers nor their size (below) is needed.
  initialize(model) {
    this.model = model;
    if (!DEFORMS_MESHES && !deformationWarned) {
      deformationWarned = true;
      logWarning('mesh deformation is not available in this runtime: each texture is drawn whole');
    }
  }

  setClippingMaskBufferSize() {}

  startUp(gl) {
    this.gl = gl;
    const program = gl.createProgram();
    const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
    const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
    gl.attachShader(program, vertex);
    gl.attachShader(program, fragment);
    gl.linkProgram(program);
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost()) {
      const text = gl.getProgramInfoLog(program);
      gl.deleteProgram(program);
      throw new Error(`shader program failed to link: ${text}`);
    }
    this.program = program;
    this.locations = {
      position: gl.getAttribLocation(program, 'a_position'),
      texCoord: gl.getAttribLocation(program, 'a_texCoord'),
      matrix: gl.getUniformLocation(program, 'u_matrix'),
      sampler: gl.getUniformLocation(program, 's_texture'),
      premultiplied: gl.getUniformLocation(program, 'u_premultiplied'),
    };
    // The model's canvas, centred on its origin; the texture's top row at the top.
    const w = this.model.getCanvasWidth() / 2;
    const h = this.model.getCanvasHeight() / 2;
    this.quad = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, this.quad);
    gl.bufferData(
      gl.ARRAY_BUFFER,
      new Float32Array([-w, -h, 0, 1, w, -h, 1, 1, -w, h, 0, 0, w, h, 1, 0]),
      gl.STATIC_DRAW,
    );
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
  }

  setIsPremultipliedAlpha(on) {
    this.premultiplied = on;
  }

  bindTexture(index, texture) {
    this.textures.set(index, texture);
  }

  setMvpMatrix(matrix) {
    this.mvp.getArray().set(matrix.getArray());
  }

  // `frameBuffer` null is the canvas's own; `viewport` is [x, y, width, height].
  setRenderState(frameBuffer, viewport) {
    this.frameBuffer = frameBuffer;
    this.viewport = [...viewport];
  }

  drawModel() {
    const { gl, locations } = this;
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.frameBuffer);
    gl.viewport(...this.viewport);
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.CULL_FACE);
    gl.disable(gl.SCISSOR_TEST);
    gl.disable(gl.STENCIL_TEST);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.useProgram(this.program);
    gl.uniformMatrix4fv(locations.matrix, false, this.mvp.getArray());
    gl.uniform1i(locations.sampler, 0);
    gl.uniform1i(locations.premultiplied, this.premultiplied ? 1 : 0);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.quad);
    gl.enableVertexAttribArray(locations.position);
    gl.vertexAttribPointer(locations.position, 2, gl.FLOAT, false, 16, 0);
    gl.enableVertexAttribArray(locations.texCoord);
    gl.vertexAttribPointer(locations.texCoord, 2, gl.FLOAT, false, 16, 8);
    gl.activeTexture(gl.TEXTURE0);
    for (const index of [...this.textures.keys()].sort((a, b) => a - b)) {
      gl.bindTexture(gl.TEXTURE_2D, this.textures.get(index));
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    gl.bindTexture(gl.TEXTURE_2D, null);
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
  }

  // Frees the program and the quad; the textures belong to whoever made them.
  release() {
    const { gl } = this;
    if (gl === null) return;
    gl.deleteProgram(this.program);
    gl.deleteBuffer(this.quad);
    this.textures.clear();
    this.gl = null;
  }
}
