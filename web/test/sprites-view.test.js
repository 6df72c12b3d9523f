// The sprite view over the stand-in back end, a fake sprite scheme and a scripted
// model loader: which game it opens, what its panel offers, its controls, and the
// races of composite updates and Live2D loads.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { seed } from './support/seed.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

// The model loader answers as each test scripts it.
const scripted = vi.hoisted(() => ({ loads: [], expressionFailure: null }));
vi.mock('../src/live2d-loader.js', () => {
  return {
    drawsMeshAnimation: true,
    // Each entry sets its value, kept below the range's top.
    applyExpression: (params, entries, ranges) => ({
      ...params,
      ...Object.fromEntries(entries.map((e) => [e.id, Math.min(e.value, ranges[e.id]?.max ?? e.value)])),
    }),
    loadModel: (gameSlug, prefix, path, canvas, idleMotion) =>
      new Promise((resolve, reject) => {
        scripted.loads.push({ gameSlug, prefix, path, canvas, idleMotion, resolve, reject });
      }),
    loadExpression: async (gameSlug, prefix, path) => {
      if (scripted.expressionFailure) throw scripted.expressionFailure;
      return path === 'bea/joy.exp3.json' ? [{ id: 'ParamSmile', value: 1, blend: 'Add' }] : [];
    },
  };
});

const option = (id, fields = {}) => ({ id, label: id[0].toUpperCase() + id.slice(1), ...fields });
const axis = (id, options, fields = {}) => ({ id, label: id[0].toUpperCase() + id.slice(1), type: 'single', options, ...fields });

const ann = {
  id: 'ann',
  name: 'Ann',
  kind: 'composite',
  variant: 'Summer',
  axes: [
    axis('outfit', [option('casual', { image: 'ann/casual.png' }), option('formal', { image: 'ann/formal.png' }), option('secret', { image: 'ann/secret.png', spoiler: true })]),
    axis('hat', [option('cap', { image: 'ann/cap.png' }), option('bow', { image: 'ann/bow.png' })], { type: 'multi', optional: true }),
    axis('extra', [option('casual', { image: 'ann/casual-extra.png' })]),
    axis('pose', [option('p1', { hidden: true }), option('p2', { hidden: true }), option('p3', { hidden: true })]),
    axis('shoes', [option('heels', { hidden: true })]),
    axis('gloves', []),
    axis('face', [option('smile'), option('sad_02')]),
  ],
  expressions: [
    option('smile', { image: 'ann/smile.png' }),
    option('sad_02', { label: 'Down', image: 'ann/sad.png' }),
    option('grin', { label: 'Sadly grinning' }),
    option('angry', { spoiler: true }),
    option('gone', { hidden: true }),
  ],
};
const bea = {
  id: 'bea',
  name: 'Bea',
  kind: 'live2d',
  idleMotion: 'motions/idle.motion3.json',
  axes: [
    axis('outfit', [option('o1', { model: 'bea/a.model3.json', params: { ParamA: 1 } }), option('o2', { model: 'bea/b.model3.json' })]),
    axis('mood', [option('calm', { params: { ParamB: 2 } }), option('warm', { params: { ParamB: 3 } })]),
  ],
  expressions: [option('neutral'), option('joy', { file: 'bea/joy.exp3.json' })],
};
const cat = { id: 'cat', name: 'Cat', kind: 'composite', axes: [axis('body', [option('b', { image: 'cat/body.png' })])], expressions: [option('x', { hidden: true })] };
const dee = { id: 'dee', name: 'Dee', kind: 'live2d', axes: [axis('mood', [option('m', { params: { P: 1 } })])], expressions: [] };
const eve = { id: 'eve', name: 'Eve', kind: 'live2d', axes: [axis('outfit', [option('e1', { model: 'eve/e.model3.json' })])], expressions: [] };

const manifestOf = (slug, characters) =>
  JSON.stringify({ gameSlug: slug, manifestVersion: 1, assets: { archive: 'images.rpa', prefix: 'images/sprites/' }, characters });

const me = { userId: 1, name: 'Ann', tier: 4, source: '' };
let p;
let view;
let ma;
// Sprite files the fake scheme has: "{slug}/{path}".
let present;
let fetched;

async function start({ games, installed, published = {}, local = {}, stored, characters, missing = [], spoilersHidden = false, failingStorage = false } = {}) {
  p = await freshPages();
  view = await import('../src/sprites-view.js');
  scripted.loads = [];
  scripted.expressionFailure = null;
  present = new Set(
    (characters ?? [ann, bea, cat, dee, eve]).flatMap((c) =>
      [...c.axes.flatMap((a) => a.options), ...c.expressions].flatMap((o) => [o.image, o.model]).filter(Boolean).map((f) => `moon/images/sprites/${f}`),
    ),
  );
  for (const path of missing) present.delete(`moon/images/sprites/${path}`);
  fetched = [];
  vi.stubGlobal('fetch', async (address) => {
    const path = decodeURIComponent(address.replace('sprite://localhost/', ''));
    fetched.push(path);
    return { ok: present.has(path), status: present.has(path) ? 200 : 404 };
  });
  if (stored) localStorage.setItem('vmq.sprites.game', stored);
  if (spoilersHidden) localStorage.setItem('vmq_hide_spoilers', '1');
  if (failingStorage) {
    const getItem = localStorage.getItem.bind(localStorage);
    vi.spyOn(localStorage, 'getItem').mockImplementation((key) => {
      if (key === 'vmq.sprites.game') throw new Error('storage unavailable');
      return getItem(key);
    });
  }
  const list = games ?? [game('moon', { cover: 'https://site.test/moon.png' }), game('sun')];
  p.store.setPlatform('pc');
  p.store.setCatalog(list);
  for (const slug of installed ?? ['moon']) seed(p.store, slug, { record: { installPath: `/g/${slug}`, version: '1.0' } });
  p.standIn
    .answer('sprite_published_get', ({ slug }) => {
      const answer = published[slug] ?? null;
      if (answer instanceof Error) throw answer.message;
      return answer;
    })
    .answer('sprite_manifest_get', ({ slug }) => local[slug] ?? null);
  if (published.moon === undefined && local.moon === undefined) published.moon = manifestOf('moon', characters ?? [ann, bea, cat, dee, eve]);
  p.views.viewDrawers.set('sprites', view.openSpritesView);
  p.views.viewDrawers.set('home', (container) => {
    container.textContent = 'home view';
  });
  const root = document.getElementById('app');
  const navigation = p.navigation.startNavigation(root, me, list, 'pc');
  ma = root.querySelector('#ma');
  navigation.onNavigate('sprites');
  await until(() => ma.querySelector('.sprite-view, .sprite-empty'));
  return navigation;
}

// Waits for the page to get there; the first import of a module on demand takes a while.
async function until(condition) {
  for (let i = 0; i < 600; i += 1) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error('condition never held');
}

const q = (selector) => ma.querySelector(selector);
const all = (selector) => [...ma.querySelectorAll(selector)];
const texts = (selector) => all(selector).map((el) => el.textContent);
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
const button = (attr, value) => all(`[${attr}]`).find((el) => el.getAttribute(attr) === value);
const opt = (axisId, optionId) => all('.opt').find((el) => el.dataset.axis === axisId && el.dataset.opt === optionId);
const section = (label) => all('.axis').find((el) => el.querySelector('.axis-head span').textContent === label);
const layers = () => all('.sprite-figure img').map((img) => decodeURIComponent(img.getAttribute('src')).replace('sprite://localhost/moon/images/sprites/', ''));

beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}));
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('choosing the game', () => {
  it('offers installed games whose manifest is valid, asking one game at a time, the local manifest after the published one', async () => {
    await start({
      games: [game('moon'), game('sun'), game('star'), game('void'), game('away')],
      installed: ['moon', 'sun', 'star', 'void'],
      published: { moon: null, sun: new Error('site down'), star: '{not json', void: JSON.stringify({ gameSlug: 'void' }), away: manifestOf('away', [ann]) },
      local: { moon: manifestOf('moon', [ann, bea]), sun: manifestOf('sun', [cat]) },
    });
    const manifestCalls = p.standIn.calls.filter((c) => c.cmd.startsWith('sprite_')).map((c) => `${c.cmd} ${c.args.slug}`);
    expect(manifestCalls).toEqual([
      'sprite_published_get moon', 'sprite_manifest_get moon',
      'sprite_published_get sun', 'sprite_manifest_get sun',
      'sprite_published_get star',
      'sprite_published_get void',
      // The chosen game's manifest is read again.
      'sprite_published_get moon', 'sprite_manifest_get moon',
    ]);
    expect(p.standIn.argsOf('sprite_published_get')[0]).toEqual({ slug: 'moon', platform: 'pc' });
    expect(texts('.gp-item .gp-title')).toEqual(['MOON', 'SUN']);
    expect(texts('.cast-name')).toEqual(['Ann', 'Bea']);
  });

  it('opens the stored game when it is offered, and the first one otherwise', async () => {
    await start({ installed: ['moon', 'sun'], published: { sun: manifestOf('sun', [cat]) }, stored: 'sun' });
    expect(q('#sprite-game .gp-title').textContent).toBe('SUN');
    expect(texts('.cast-name')).toEqual(['Cat']);
    await start({ installed: ['moon'], stored: 'sun' });
    expect(q('.gp-static .gp-title').textContent).toBe('MOON');
  });

  it.each([
    ['no installed game has a valid manifest', { installed: ['sun'] }],
    ['no game is installed', { installed: [] }],
  ])('shows the empty state when %s', async (_, options) => {
    await start(options);
    expect(q('.tab-header h2').textContent).toBe('Sprites');
    expect(q('.tab-sub').textContent).toBe('Browse your characters — every pose, outfit, hairstyle and expression.');
    expect(q('.sprite-empty-lead').textContent).toBe('Nothing to show yet.');
    expect(q('.sprite-empty b').textContent).toBe('Browse all');
    expect(q('#sprite-import-host')).not.toBeNull();
    expect(q('.gp-static .gp-title').textContent).toBe('Sprites');
    expect(all('.gp-item')).toHaveLength(0);
  });

  it('shows every game of the catalogue in the picker after a failure', async () => {
    await start({ failingStorage: true });
    expect(q('.sprite-empty')).not.toBeNull();
    expect(texts('.gp-item .gp-title')).toEqual(['MOON', 'SUN']);
    expect(q('#sprite-game .gp-title').textContent).toBe('Sprites');
  });

  it('falls back to the local manifest when the site never answers the published one', async () => {
    const navigation = await start({ published: { moon: null }, local: { moon: manifestOf('moon', [bea]) } });
    p.standIn.hold('sprite_published_get');
    vi.useFakeTimers();
    navigation.onNavigate('sprites');
    await vi.advanceTimersByTimeAsync(14_999);
    expect(p.standIn.argsOf('sprite_manifest_get')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(p.standIn.argsOf('sprite_manifest_get')).toHaveLength(4);
    vi.useRealTimers();
    await until(() => ma.querySelector('.cast-name'));
    expect(texts('.cast-name')).toEqual(['Bea']);
  });

  it('drops a late result when the view was left', async () => {
    const navigation = await start();
    const held = p.standIn.hold('sprite_published_get');
    navigation.onNavigate('sprites');
    await held.arrived;
    navigation.onNavigate('home');
    held.resolve(manifestOf('moon', [ann]));
    for (let i = 0; i < 5; i += 1) await settle();
    expect(ma.textContent).toBe('home view');
  });
});

describe('availability', () => {
  it('probes the key files through the scheme, keeps the found ones and names the others on the console', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await start({ characters: [ann, bea, cat], missing: ['bea/a.model3.json'] });
    expect(texts('.cast-name')).toEqual(['Ann', 'Cat']);
    expect(log).toHaveBeenCalledWith('sprites: moon — not in this install: bea');
    expect(fetched.filter((f) => f.startsWith('moon/'))).toEqual([
      'moon/images/sprites/ann/casual.png',
      'moon/images/sprites/bea/a.model3.json',
      'moon/images/sprites/cat/body.png',
    ]);
  });
});

describe('the panel', () => {
  beforeEach(() => start());

  it('lists the cast with initials, variants and kinds, and the first character\'s panel', () => {
    expect(all('.cast-row').map((row) => [row.querySelector('.cast-face').textContent, row.querySelector('.cast-sub')?.textContent ?? '', row.querySelector('.cast-kind').textContent, row.getAttribute('aria-pressed')])).toEqual([
      ['A', 'Summer', 'PNG', 'true'],
      ['B', '', 'L2D', 'false'],
      ['C', '', 'PNG', 'false'],
      ['D', '', 'L2D', 'false'],
      ['E', '', 'L2D', 'false'],
    ]);
    expect(q('.panel-head').textContent).toBe('AnnComposite');
    // No section for the subsumed axis "extra" or the expression axis "face".
    expect(texts('.axis-head span:first-child')).toEqual(['Outfit', 'Hat', 'Pose', 'Shoes', 'Gloves', 'Expression']);
  });

  it('explains axes that offer nothing', () => {
    expect(section('Pose').querySelector('.axis-empty').textContent).toBe('3 options imported, all hidden — open Edit to show them.');
    expect(section('Shoes').querySelector('.axis-empty').textContent).toBe('1 option imported, all hidden — open Edit to show them.');
    expect(section('Gloves').querySelector('.axis-empty').textContent).toBe('Not defined for Ann.');
  });

  it('offers a None button on an optional axis and counts the offered options', () => {
    expect(texts('.axis .count')).toEqual(['3', '2', '4/4']);
    expect(all('.opt').filter((el) => el.dataset.axis === 'hat').map((el) => [el.textContent, el.getAttribute('aria-pressed')])).toEqual([
      ['None', 'true'],
      ['Cap', 'false'],
      ['Bow', 'false'],
    ]);
  });

  it('unveils a spoiler on the first click and chooses it on the second', async () => {
    expect(opt('outfit', 'secret').classList.contains('spoiler')).toBe(true);
    click(opt('outfit', 'secret'));
    expect(opt('outfit', 'secret').classList.contains('spoiler')).toBe(false);
    expect(opt('outfit', 'secret').getAttribute('aria-pressed')).toBe('false');
    click(opt('outfit', 'secret'));
    expect(opt('outfit', 'secret').getAttribute('aria-pressed')).toBe('true');
    await until(() => layers().includes('ann/secret.png'));
  });

  it('toggles options of a multi axis, and None clears them', async () => {
    click(opt('hat', 'cap'));
    click(opt('hat', 'bow'));
    // The expression axis "face" has no chip of its own.
    expect(texts('.combo-chip')).toEqual(['Outfit Casual', 'Hat Cap + Bow', 'Expression Smile']);
    click(opt('hat', 'cap'));
    expect(opt('hat', 'cap').getAttribute('aria-pressed')).toBe('false');
    click(opt('hat', ''));
    expect(texts('.combo-chip')).toEqual(['Outfit Casual', 'Expression Smile']);
  });

  it('filters expressions by id, not label, counting the unfiltered total, and keeps the caret', () => {
    const field = q('#sprite-filter');
    field.value = 'SAD';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    expect(texts('.exp')).toEqual(['Down']);
    expect(section('Expression').querySelector('.count').textContent).toBe('1/4');
    expect(document.activeElement).toBe(q('#sprite-filter'));
    expect(q('#sprite-filter').selectionStart).toBe(3);
  });

  it('draws the layers of the choice, an expression image in place of its axis', async () => {
    expect(layers()).toEqual(['ann/casual.png', 'ann/casual-extra.png', 'ann/smile.png']);
    click(button('data-exp', 'sad_02'));
    await until(() => layers().includes('ann/sad.png'));
    expect(layers()).toEqual(['ann/casual.png', 'ann/casual-extra.png', 'ann/sad.png']);
    expect(texts('.combo-chip').at(-1)).toBe('Expression Down');
  });

  it('zooms by 20 within 40 and 400, by 10 with the wheel, and resets zoom and pan', () => {
    const art = () => q('.sprite-stage-art').style.transform;
    for (let i = 0; i < 6; i += 1) click(button('data-zoom', '20'));
    expect(q('[data-zoom="reset"]').textContent).toBe('220%');
    expect(art()).toBe('translate(0px, 0px) scale(2.2)');
    for (let i = 0; i < 12; i += 1) click(button('data-zoom', '20'));
    expect(q('[data-zoom="reset"]').textContent).toBe('400%');
    q('.sprite-stage').dispatchEvent(new WheelEvent('wheel', { deltaY: 0, bubbles: true, cancelable: true }));
    expect(q('[data-zoom="reset"]').textContent).toBe('390%');
    for (let i = 0; i < 30; i += 1) click(button('data-zoom', '-20'));
    expect(q('[data-zoom="reset"]').textContent).toBe('40%');
    const wheel = new WheelEvent('wheel', { deltaY: -3, bubbles: true, cancelable: true });
    q('.sprite-stage').dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(q('[data-zoom="reset"]').textContent).toBe('50%');
    click(button('data-zoom', 'reset'));
    expect(art()).toBe('translate(0px, 0px) scale(1)');
  });

  it('drags the composite figure with the primary button only', () => {
    const stage = q('.sprite-stage');
    const pointer = (type, x, y, button = 0) => stage.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button, pointerId: 1, bubbles: true }));
    pointer('pointerdown', 10, 10, 2);
    pointer('pointermove', 50, 50);
    expect(q('.sprite-stage-art').style.transform).toBe('translate(0px, 0px) scale(1)');
    pointer('pointerdown', 10, 10);
    expect(stage.classList.contains('is-dragging')).toBe(true);
    pointer('pointermove', 25, 5);
    pointer('pointermove', 30, 0);
    pointer('pointerup', 30, 0);
    expect(stage.classList.contains('is-dragging')).toBe(false);
    pointer('pointermove', 90, 90);
    expect(q('.sprite-stage-art').style.transform).toBe('translate(20px, -10px) scale(1)');
  });

  it('switches characters keeping zoom and unveiled spoilers, with fresh choices', () => {
    click(opt('outfit', 'secret'));
    click(opt('outfit', 'formal'));
    click(button('data-zoom', '20'));
    click(button('data-char', 'cat'));
    expect(q('.panel-head .name').textContent).toBe('Cat');
    expect(q('.sprite-stage-art').style.transform).toBe('translate(0px, 0px) scale(1.2)');
    expect(q('[data-zoom="reset"]').textContent).toBe('120%');
    expect(section('Expression').querySelector('.count').textContent).toBe('0/1');
    expect(section('Expression').querySelector('.axis-empty').textContent).toBe('1 expressions imported, all hidden — open Edit to show them.');
    click(button('data-char', 'ann'));
    expect(opt('outfit', 'casual').getAttribute('aria-pressed')).toBe('true');
    expect(opt('outfit', 'secret').classList.contains('spoiler')).toBe(false);
  });
});

describe('the game picker', () => {
  it('opens and closes the game picker, and reopens the view on a picked game', async () => {
    await start({ installed: ['moon', 'sun'], published: { sun: manifestOf('sun', [cat]) } });
    const menu = () => q('#sprite-game-menu');
    click(q('#sprite-game'));
    expect([menu().hidden, q('#sprite-game').getAttribute('aria-expanded')]).toEqual([false, 'true']);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(menu().hidden).toBe(true);
    click(q('#sprite-game'));
    click(q('.panel-head'));
    expect(menu().hidden).toBe(true);
    click(opt('outfit', 'formal'));
    click(button('data-game', 'sun'));
    expect(localStorage.getItem('vmq.sprites.game')).toBe('sun');
    await until(() => texts('.cast-name').join() === 'Cat');
    expect(all('.gp-item').map((item) => [item.textContent, item.getAttribute('aria-selected')])).toEqual([
      ['MOON', 'false'],
      ['SUN✓', 'true'],
    ]);
    click(q('#sprite-game'));
    click(button('data-game', 'moon'));
    // A fresh state: the first character with its defaults.
    await until(() => opt('outfit', 'casual')?.getAttribute('aria-pressed') === 'true');
    expect(q('.panel-head .name').textContent).toBe('Ann');
  });
});

describe('spoilers hidden', () => {
  it('leaves spoilers out and does not count them', async () => {
    await start({ spoilersHidden: true });
    expect(opt('outfit', 'secret')).toBeUndefined();
    expect(section('Outfit').querySelector('.count').textContent).toBe('2');
    expect(texts('.exp')).toEqual(['Smile', 'Down', 'Sadly grinning']);
    expect(section('Expression').querySelector('.count').textContent).toBe('3/4');
  });
});

describe('composite updates', () => {
  it('shows only the newest combination when images decode out of order', async () => {
    await start();
    let pending = [];
    vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(() => new Promise((resolve) => pending.push(resolve)));
    const clickHeld = (el) => {
      pending = [];
      click(el);
      return pending;
    };
    const older = [clickHeld(opt('outfit', 'formal')), clickHeld(opt('outfit', 'casual'))];
    const newest = clickHeld(opt('hat', 'cap'));
    // The newest update decodes first; the older ones land after it and are dropped.
    for (const resolve of newest) resolve();
    await until(() => layers().includes('ann/cap.png'));
    for (const resolve of older.flat()) resolve();
    await settle();
    await settle();
    expect(layers()).toEqual(['ann/casual.png', 'ann/cap.png', 'ann/casual-extra.png', 'ann/smile.png']);
  });

  it('reuses the images whose address stays', async () => {
    await start();
    const before = all('.sprite-figure img');
    click(opt('hat', 'bow'));
    await until(() => layers().includes('ann/bow.png'));
    const after = all('.sprite-figure img');
    expect(after[0]).toBe(before[0]);
    expect(after.at(-1)).toBe(before.at(-1));
  });
});

describe('Live2D', () => {
  const handleFor = (canvas, fields = {}) => ({
    canvas,
    setParams: vi.fn(),
    start: vi.fn(),
    destroy: vi.fn(),
    setZoom: vi.fn(),
    panBy: vi.fn(),
    resetView: vi.fn(),
    parameterRanges: () => ({ ParamSmile: { min: 0, max: 0.5, default: 0 } }),
    error: () => null,
    ...fields,
  });
  const status = () => q('#l2d-status');
  const loads = () => scripted.loads;
  const finish = async (load, fields, loadMs = 12) => {
    const handle = handleFor(load.canvas, fields);
    load.resolve({ handle, loadMs });
    await settle();
    await settle();
    return handle;
  };
  const showBea = async () => {
    await start();
    click(button('data-char', 'bea'));
    await until(() => loads().length === 1);
  };

  it('loads the composed model with the idle motion, then poses and starts it', async () => {
    await showBea();
    expect(status().textContent).toBe('Loading Bea…');
    const [load] = loads();
    expect([load.gameSlug, load.prefix, load.path, load.idleMotion, load.canvas]).toEqual(['moon', 'images/sprites/', 'bea/a.model3.json', 'motions/idle.motion3.json', q('#l2d-canvas')]);
    const handle = await finish(load);
    expect(status().textContent).toBe('Bea · loaded in 12 ms');
    expect(status().hidden).toBe(true);
    expect(handle.setParams).toHaveBeenLastCalledWith({ ParamA: 1, ParamB: 2 });
    expect(handle.start).toHaveBeenCalled();
  });

  it('blends the expression in, within the model\'s ranges, and shows the model without it when its file fails', async () => {
    await showBea();
    const handle = await finish(loads()[0]);
    click(button('data-exp', 'joy'));
    await until(() => handle.setParams.mock.calls.length === 2);
    expect(handle.setParams).toHaveBeenLastCalledWith({ ParamA: 1, ParamB: 2, ParamSmile: 0.5 });
    scripted.expressionFailure = new Error('expression bea/joy.exp3.json returned 404');
    click(opt('mood', 'warm'));
    await until(() => handle.setParams.mock.calls.length === 3);
    expect(handle.setParams).toHaveBeenLastCalledWith({ ParamA: 1, ParamB: 3 });
    // Same model: no second load.
    expect(loads()).toHaveLength(1);
  });

  it('loads another model when the choice names one, destroying the first', async () => {
    await showBea();
    const first = await finish(loads()[0]);
    click(opt('outfit', 'o2'));
    await until(() => loads().length === 2);
    expect(first.destroy).toHaveBeenCalled();
    expect(loads()[1].canvas).toBe(q('#l2d-canvas'));
    const second = await finish(loads()[1], {}, 30);
    expect(status().textContent).toBe('Bea · loaded in 30 ms');
    expect(second.start).toHaveBeenCalled();
  });

  it('keeps only the newest load when the choice changes while models load', async () => {
    await showBea();
    click(opt('outfit', 'o2'));
    await until(() => loads().length === 2);
    click(opt('outfit', 'o1'));
    await until(() => loads().length === 3);
    const [first, second, third] = loads();
    const newest = await finish(third);
    const late = [await finish(first), await finish(second)];
    for (const handle of late) {
      expect(handle.destroy).toHaveBeenCalled();
      expect(handle.start).not.toHaveBeenCalled();
    }
    expect(newest.destroy).not.toHaveBeenCalled();
    expect(newest.start).toHaveBeenCalled();
    click(button('data-zoom', '20'));
    expect(newest.setZoom).toHaveBeenCalledWith(1.2);
  });

  it('waits for a load of the same model in flight instead of loading it twice', async () => {
    await showBea();
    click(opt('mood', 'warm'));
    click(button('data-exp', 'joy'));
    await settle();
    expect(loads()).toHaveLength(1);
    const handle = await finish(loads()[0]);
    await until(() => handle.setParams.mock.calls.length === 1);
    expect(handle.setParams).toHaveBeenCalledWith({ ParamA: 1, ParamB: 3, ParamSmile: 0.5 });
    expect(status().textContent).toBe('Bea · loaded in 12 ms');
  });

  it.each([
    ['another Live2D character', 'eve'],
    ['a composite character', 'cat'],
  ])('destroys a model that finishes loading after a switch to %s', async (_, other) => {
    await showBea();
    click(button('data-char', other));
    const late = await finish(loads()[0]);
    expect(late.destroy).toHaveBeenCalled();
    expect(late.start).not.toHaveBeenCalled();
    if (other === 'eve') {
      expect(loads()[1].path).toBe('eve/e.model3.json');
      const current = await finish(loads()[1]);
      expect(current.start).toHaveBeenCalled();
      expect(status().textContent).toBe('Eve · loaded in 12 ms');
    }
  });

  it('destroys the model when the view is left, and one that arrives after', async () => {
    await showBea();
    const shown = await finish(loads()[0]);
    click(opt('outfit', 'o2'));
    await until(() => loads().length === 2);
    click(document.querySelector('[data-nav="home"]'));
    expect(shown.destroy).toHaveBeenCalled();
    const late = await finish(loads()[1]);
    expect(late.destroy).toHaveBeenCalled();
    expect(ma.textContent).toBe('home view');
  });

  it('says when a character has no model, or its model fails to load', async () => {
    await start();
    click(button('data-char', 'dee'));
    await settle();
    expect(status().textContent).toBe('Dee has no model file in the manifest.');
    click(button('data-char', 'bea'));
    await until(() => loads().length === 1);
    loads()[0].reject(new Error('WebGL unavailable'));
    await until(() => status().textContent.startsWith("Couldn't"));
    expect(status().textContent).toBe("Couldn't load Bea: Error: WebGL unavailable");
    expect(status().hidden).toBe(false);
  });

  it('reports a render error once, 300 ms after the start', async () => {
    await showBea();
    vi.useFakeTimers();
    let failing = 'Error: context lost';
    const handle = handleFor(loads()[0].canvas, { error: () => failing });
    loads()[0].resolve({ handle, loadMs: 5 });
    await vi.advanceTimersByTimeAsync(0);
    expect(handle.start).toHaveBeenCalled();
    expect(status().hidden).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    expect(status().hidden).toBe(false);
    expect(status().textContent).toBe('Render error: Error: context lost');
    failing = null;
  });

  it('pans by the drag in stage units and zooms the model; reset resets its view', async () => {
    await showBea();
    const handle = await finish(loads()[0]);
    const stage = q('.sprite-stage');
    Object.defineProperty(stage, 'clientWidth', { value: 400 });
    Object.defineProperty(stage, 'clientHeight', { value: 200 });
    const pointer = (type, x, y) => stage.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 3, bubbles: true }));
    pointer('pointerdown', 100, 100);
    pointer('pointermove', 140, 120);
    pointer('pointerup', 140, 120);
    expect(handle.panBy).toHaveBeenCalledWith(0.2, -0.2);
    click(button('data-zoom', '-20'));
    expect(handle.setZoom).toHaveBeenCalledWith(0.8);
    click(button('data-zoom', 'reset'));
    expect(handle.resetView).toHaveBeenCalled();
    expect(q('[data-zoom="reset"]').textContent).toBe('100%');
  });
});
