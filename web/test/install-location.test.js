import { beforeEach, expect, it, vi } from 'vitest';
import {
  defaultInstallDir,
  loadInstallDefaults,
  pathSeparator,
  resolveInstallTarget,
  setDefaultInstallDir,
} from '../src/install-location.js';
import { Store } from '../src/store.js';
import { standIn } from './support/stand-in.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

beforeEach(() => {
  standIn.reset();
  localStorage.clear();
});

// The tests below run in order: the module asks the back end until it has an answer.

it('knows no default folder until the back end answered, and hydrates from the records then', async () => {
  expect([defaultInstallDir(), pathSeparator()]).toEqual(['', '/']);
  standIn
    .fail('install_defaults', 'Command install_defaults not found')
    .answer('installed_records', [{ slug: 'a', platform: 'pc', installPath: '/g/a', version: '1' }]);
  const store = new Store();
  await store.hydrate([]);
  expect(standIn.argsOf('scan_installs')).toEqual([]);
  expect([...store.records.keys()]).toEqual(['a|pc']);

  // Nothing is installed at the top of the file system; a chosen root or a recorded folder still serve.
  store.setCatalog([{ slug: 'a', version: '2' }, { slug: 'b', version: '1' }, { slug: 'c', version: '1' }]);
  standIn.answer('install_game', '1');
  store.enqueue('b');
  expect(store.get('b')).toMatchObject({ status: 'not-installed', error: 'No install folder is known yet. Choose where to install.' });
  store.setInstallTarget('c', '/chosen');
  store.enqueue('c');
  store.enqueue('a');
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(standIn.argsOf('install_game').map((a) => a.installDir)).toEqual(['/chosen/c/pc', '/g/a']);
});

it('takes the folder and the separator the back end names, asking once', async () => {
  standIn.answer('install_defaults', { installDir: '/home/eve/VelmoraGames', pathSeparator: '/' });
  await loadInstallDefaults();
  await loadInstallDefaults();
  expect(standIn.argsOf('install_defaults')).toHaveLength(1);
  expect(defaultInstallDir()).toBe('/home/eve/VelmoraGames');
  expect(resolveInstallTarget(undefined, defaultInstallDir(), 'eve', 'pc')).toBe('/home/eve/VelmoraGames/eve/pc');
});

it.each([
  ['a stored root', '/data/vn', '/data/vn'],
  ['an empty stored root', '', '/home/eve/VelmoraGames'],
])('reads %s', (_, stored, expected) => {
  setDefaultInstallDir(stored);
  expect(localStorage.getItem('vmq_install_dir')).toBe(stored);
  expect(defaultInstallDir()).toBe(expected);
});

it.each([
  ['a recorded folder', '/old/place', '/games', 'eve', 'pc', '/old/place'],
  ['a recorded empty folder', '', '/games', 'eve', 'pc', ''],
  ['no record', undefined, '/games', 'eve', 'mac', '/games/eve/mac'],
  ['a null record', null, '/games', 'eve', 'android', '/games/eve/android'],
  ['a root that ends in the separator', undefined, '/games/', 'eve', 'pc', '/games/eve/pc'],
  ['a slug that climbs out', undefined, '/games', '../../outside', 'pc', null],
  ['a slug with capitals, "_" and "."', undefined, '/games', 'Eve_1.2', 'pc', '/games/Eve_1.2/pc'],
  ['the slug ".."', undefined, '/games', '..', 'pc', null],
  ['a slug with a backslash', undefined, '/games', 'a\\b', 'pc', null],
  ['a recorded folder of a slug that names no folder', '/old/place', '/games', 'a/b', 'pc', '/old/place'],
])('resolves the target of %s', (_, existing, root, slug, platform, expected) => {
  expect(resolveInstallTarget(existing, root, slug, platform)).toBe(expected);
});
