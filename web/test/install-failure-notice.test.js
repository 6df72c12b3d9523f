import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { seed } from './support/seed.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;

beforeEach(async () => {
  p = await freshPages();
  p.standIn
    .answer('install_defaults', { installDir: '/home/u/Games', pathSeparator: '/' })
    .answer('cancel_install', null)
    .answer('discard_partial', null);
  p.store.setPlatform('pc');
  p.store.setSession(7, false);
  (await import('../src/install-location.js')).setDefaultInstallDir('/home/u/Games');
  const notices = await import('../src/install-failure-notice.js');
  notices.bindInstallFailureNotices();
});

const notice = () => {
  const box = document.querySelector('.modal');
  return box && { title: box.querySelector('h3').textContent, body: box.querySelector('.modal-body').textContent };
};

describe('a failed install or update', () => {
  // Told over whatever view is open, naming the game and the reason; the failed row
  // stays on Downloads for a retry.
  it.each([
    ['install', null, 'sha256 mismatch for game/script.rpa', "Couldn't install Moonlit Letters", 'sha256 mismatch for game/script.rpa'],
    ['update', { installPath: '/home/u/Games/moon/pc', version: '1.0' },
      'HTTP status server error (503 Service Unavailable) for url (http://s.test/wp-json/vmq-launcher/v1/manifest)',
      "Couldn't update Moonlit Letters",
      'The site is having trouble right now. Please try again in a few minutes.HTTP status server error (503 Service Unavailable) for url (http://s.test/wp-json/vmq-launcher/v1/manifest)'],
  ])('%s: a notice names the game and the reason', async (_, record, failure, title, body) => {
    p.store.setCatalog([game('moon', { title: 'Moonlit Letters', version: '1.1' })]);
    seed(p.store, 'moon', { record });
    p.standIn.fail('install_game', failure);
    p.store.enqueue('moon');
    await settle();
    await settle();
    expect(notice()).toEqual({ title, body });
    expect(p.store.get('moon')).toMatchObject({ downloadFailed: true, error: failure });
  });

  it('a pause or a cancel tells nothing', async () => {
    p.store.setCatalog([game('moon', { title: 'Moonlit Letters' })]);
    const held = p.standIn.hold('install_game');
    p.store.enqueue('moon');
    await held.arrived;
    p.store.pause('moon');
    held.reject('cancelled');
    await settle();
    expect(notice()).toBeNull();
  });
});
