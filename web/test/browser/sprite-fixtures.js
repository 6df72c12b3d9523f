// A game's sprite files made at test time: a composite character drawn in layers,
// a Live2D model of our runtime (settings, a moc header, a texture, physics, an idle
// motion and an expression), an all-opaque quad model for pixel checks, and a model
// whose moc is not one. Files lie under "images/sprites/" of the game's folder.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { encodePng } from '../support/png.js';

const W = 520;
const H = 460;
const CLEAR = [0, 0, 0, 0];

const inEllipse = (x, y, cx, cy, rx, ry) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
const inRect = (x, y, left, top, right, bottom) => x >= left && x < right && y >= top && y < bottom;

// One layer of the figure: the first shape that holds the pixel gives its colour.
const layer = (...shapes) =>
  encodePng(W, H, (x, y) => shapes.find(([inside]) => inside(x, y))?.[1] ?? CLEAR);

const SKIN = [241, 206, 184, 255];
const INK = [58, 40, 62, 255];

const art = {
  'ann/body.png': layer(
    [(x, y) => inEllipse(x, y, 260, 130, 70, 80), SKIN],
    [(x, y) => inRect(x, y, 238, 195, 282, 240), SKIN],
    [(x, y) => inEllipse(x, y, 260, 360, 120, 130) && y > 235, SKIN],
  ),
  'ann/casual.png': layer([(x, y) => inEllipse(x, y, 260, 372, 124, 128) && y > 250, [64, 178, 170, 255]]),
  'ann/formal.png': layer(
    [(x, y) => [300, 340, 380].some((by) => inEllipse(x, y, 260, by, 7, 7)), [231, 180, 76, 255]],
    [(x, y) => inEllipse(x, y, 260, 372, 126, 130) && y > 246, [74, 52, 120, 255]],
  ),
  'ann/hair.png': layer([(x, y) => inEllipse(x, y, 260, 112, 80, 72) && (y < 100 || Math.abs(x - 260) > 58), [122, 84, 196, 255]]),
  'ann/cap.png': layer([(x, y) => inEllipse(x, y, 260, 66, 78, 40) && y < 70, [214, 93, 177, 255]], [(x, y) => inRect(x, y, 250, 60, 350, 72), [214, 93, 177, 255]]),
  'ann/bow.png': layer([(x, y) => inEllipse(x, y, 318, 70, 24, 14) || inEllipse(x, y, 286, 70, 24, 14), [240, 198, 104, 255]]),
  'ann/smile.png': layer(
    [(x, y) => inEllipse(x, y, 236, 126, 7, 9) || inEllipse(x, y, 284, 126, 7, 9), INK],
    [(x, y) => inEllipse(x, y, 260, 158, 22, 14) && y > 158, [176, 62, 92, 255]],
  ),
  'ann/sad.png': layer(
    [(x, y) => inEllipse(x, y, 236, 130, 7, 5) || inEllipse(x, y, 284, 130, 7, 5), INK],
    [(x, y) => inEllipse(x, y, 260, 172, 18, 10) && y < 168, [176, 62, 92, 255]],
  ),
};

// The Live2D figure's texture: a round face on a transparent square.
const face = encodePng(256, 256, (x, y) => {
  if (inEllipse(x, y, 100, 110, 10, 14) || inEllipse(x, y, 156, 110, 10, 14)) return INK;
  if (inEllipse(x, y, 128, 160, 30, 16) && y > 160) return [176, 62, 92, 255];
  if (inEllipse(x, y, 128, 128, 96, 104)) return SKIN;
  if (inEllipse(x, y, 128, 96, 116, 96)) return [122, 84, 196, 255];
  return CLEAR;
});

// Opaque all over: the top half red, the bottom half blue.
export const QUAD_TOP = [220, 40, 40];
export const QUAD_BOTTOM = [40, 60, 220];
const quad = encodePng(64, 64, (x, y) => [...(y < 32 ? QUAD_TOP : QUAD_BOTTOM), 255]);

function mocHeader(magic = 'MOC3') {
  const bytes = Buffer.alloc(128);
  bytes.write(magic, 0, 'latin1');
  bytes[4] = 4;
  return bytes;
}

const json = (value) => JSON.stringify(value, null, 1);

const models = {
  'bea/bea.model3.json': json({
    Version: 3,
    FileReferences: { Moc: 'bea.moc3', Textures: ['bea.1024/texture_00.png'], Physics: 'bea.physics3.json' },
    Groups: [{ Target: 'Parameter', Name: 'EyeBlink', Ids: ['ParamEyeLOpen', 'ParamEyeROpen'] }],
  }),
  'bea/bea.moc3': mocHeader(),
  'bea/bea.1024/texture_00.png': face,
  'bea/bea.physics3.json': json({
    Version: 3,
    PhysicsSettings: [
      {
        Input: [{ Source: { Target: 'Parameter', Id: 'ParamAngleX' }, Weight: 100, Type: 'Angle', Reflect: false }],
        Output: [{ Destination: { Target: 'Parameter', Id: 'ParamHairFront' }, VertexIndex: 1, Scale: 1, Weight: 100, Type: 'Angle', Reflect: false }],
        Vertices: [
          { Position: { X: 0, Y: 0 }, Mobility: 1, Delay: 1, Acceleration: 1, Radius: 0 },
          { Position: { X: 0, Y: 12 }, Mobility: 0.95, Delay: 0.9, Acceleration: 1.5, Radius: 12 },
        ],
        Normalization: { Position: { Minimum: -10, Default: 0, Maximum: 10 }, Angle: { Minimum: -10, Default: 0, Maximum: 10 } },
      },
    ],
  }),
  'bea/joy.exp3.json': json({ Type: 'Live2D Expression', Parameters: [{ Id: 'ParamMouthForm', Value: 1 }] }),
  'motions/idle.motion3.json': json({
    Version: 3,
    Meta: { Duration: 4, Fps: 30, Loop: true, CurveCount: 1 },
    Curves: [{ Target: 'Parameter', Id: 'ParamAngleX', Segments: [0, 0, 1, 1, 10, 3, 10, 4, 0] }],
  }),
  'quad/quad.model3.json': json({ Version: 3, FileReferences: { Moc: 'quad.moc3', Textures: ['quad.png'] } }),
  'quad/quad.moc3': mocHeader(),
  'quad/quad.png': quad,
  'cid/cid.model3.json': json({ Version: 3, FileReferences: { Moc: 'cid.moc3', Textures: [] } }),
  'cid/cid.moc3': mocHeader('MOCX'),
};

const option = (id, label, fields = {}) => ({ id, label, ...fields });

export const MANIFEST = {
  gameSlug: 'moon',
  manifestVersion: 1,
  assets: { archive: 'images.rpa', prefix: 'images/sprites' },
  characters: [
    {
      id: 'ann',
      name: 'Ann',
      kind: 'composite',
      variant: 'Summer festival',
      axes: [
        { id: 'body', label: 'Body', type: 'single', options: [option('base', 'Base', { image: 'ann/body.png' })] },
        { id: 'outfit', label: 'Outfit', type: 'single', defaultOption: 'formal', options: [option('casual', 'Casual', { image: 'ann/casual.png' }), option('formal', 'Formal', { image: 'ann/formal.png' }), option('gala', 'Gala', { image: 'ann/formal.png', spoiler: true })] },
        { id: 'hair', label: 'Hair', type: 'single', options: [option('short', 'Short', { image: 'ann/hair.png' })] },
        // The expressions' own axis: its place in the stack is where an expression's image is drawn.
        { id: 'face', label: 'Face', type: 'single', options: [option('smile', 'Smile', { image: 'ann/smile.png' }), option('sad', 'Sad', { image: 'ann/sad.png' }), option('tears', 'Tears', { image: 'ann/sad.png', spoiler: true })] },
        { id: 'hat', label: 'Hat', type: 'multi', optional: true, options: [option('cap', 'Cap', { image: 'ann/cap.png' }), option('bow', 'Bow', { image: 'ann/bow.png' })] },
      ],
      expressions: [option('smile', 'Smile', { image: 'ann/smile.png' }), option('sad', 'Sad', { image: 'ann/sad.png' }), option('tears', 'Tears', { image: 'ann/sad.png', spoiler: true })],
    },
    {
      id: 'bea',
      name: 'Bea',
      kind: 'live2d',
      variant: 'Live2D',
      idleMotion: 'motions/idle.motion3.json',
      axes: [{ id: 'outfit', label: 'Outfit', type: 'single', options: [option('bea', 'Everyday', { model: 'bea/bea.model3.json', params: { ParamCheek: 0.5 } }), option('quad', 'Test card', { model: 'quad/quad.model3.json' })] }],
      expressions: [option('neutral', 'Neutral'), option('joy', 'Joy', { file: 'bea/joy.exp3.json' })],
    },
    { id: 'cid', name: 'Cid', kind: 'live2d', axes: [{ id: 'outfit', label: 'Outfit', type: 'single', options: [option('c', 'Coat', { model: 'cid/cid.model3.json' })] }], expressions: [] },
  ],
};

// Writes the game's files under `gameDir`.
export function writeSpriteGame(gameDir) {
  for (const [path, body] of Object.entries({ ...art, ...models })) {
    const file = join(gameDir, 'images/sprites', path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, body);
  }
}
