// What the pages find the launcher doing when they start (after a crash reload, or
// a logout and a login), and the back end's record of what waits: the running
// installs taken over, the waiting ones queued again behind them, the games still
// running shown with Stop; and the states that follow the back end's answers.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const HOME = '/home/u/Games';
const installed = (slug) => ({ slug, platform: 'pc', installPath: `${HOME}/${slug}/pc`, version: '1.0' });
const games = ['a', 'b', 'c', 'd'].map((slug) => game(slug));
let p;

beforeEach(async () => {
  p = await freshPages();
  p.standIn
    .answer('scan_installs', [installed('d')])
    .answer('installed_records', [])
    .answer('cancel_install', null)
    .answer('discard_partial', null)
    .answer('set_waiting_installs', null)
    .answer('running_games', []);
});

const waitingSent = () => p.standIn.argsOf('set_waiting_installs').map(({ items }) => items.map((i) => i.slug));

describe('a page start', () => {
  it('takes the running install over, queues the waiting ones behind it, and shows the running game with Stop', async () => {
    p.standIn
      .answer('install_defaults', {
        installDir: HOME,
        pathSeparator: '/',
        runningInstalls: [{ slug: 'a', platform: 'pc', installDir: `${HOME}/a/pc` }],
        waitingInstalls: [
          { slug: 'b', platform: 'pc', installDir: '/elsewhere/b' },
          { slug: 'a', platform: 'pc', installDir: `${HOME}/a/pc` },
        ],
      })
      .answer('running_games', ['d|pc']);
    const held = p.standIn.hold('install_game');
    await p.store.hydrate(games);
    await expect(held.arrived).resolves.toEqual({ slug: 'a', platform: 'pc', installDir: `${HOME}/a/pc` });
    expect(['a', 'b', 'c', 'd'].map((slug) => p.store.get(slug).status)).toEqual([
      'downloading',
      'queued',
      'not-installed',
      'playing',
    ]);
    expect(p.store.jobs.get('b|pc').target).toBe('/elsewhere/b');
    // The back end learns the list it holds again, as this page has it.
    expect(waitingSent()).toEqual([['b']]);
    held.resolve('1.0');
    await settle();
    expect(p.standIn.argsOf('install_game').map((a) => a.slug)).toEqual(['a', 'b']);
    expect(waitingSent()).toEqual([['b'], []]);
  });

  it('starts with nothing running when the back end names nothing, and survives a running_games failure', async () => {
    p.standIn.answer('install_defaults', { installDir: HOME, pathSeparator: '/' }).fail('running_games', 'not found');
    await p.store.hydrate(games);
    expect(p.store.activeSlugs()).toEqual([]);
    expect(p.store.get('d').status).toBe('installed');
    expect(p.standIn.argsOf('set_waiting_installs')).toEqual([]);
  });
});

describe('the waiting list the back end keeps', () => {
  beforeEach(() => p.standIn.answer('install_defaults', { installDir: HOME, pathSeparator: '/' }));

  it('is sent whenever it changes, and not for an install that starts at once', async () => {
    await p.store.hydrate(games);
    const first = p.standIn.hold('install_game');
    const second = p.standIn.hold('install_game');
    p.store.enqueue('a');
    expect(p.standIn.argsOf('set_waiting_installs')).toEqual([]);
    p.store.enqueue('b');
    p.store.enqueue('c');
    p.store.pause('c');
    expect(waitingSent()).toEqual([['b'], ['b', 'c'], ['b']]);
    expect(p.standIn.argsOf('set_waiting_installs')[0].items).toEqual([
      { slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` },
    ]);
    await first.arrived;
    first.resolve('1.0');
    await second.arrived;
    expect(waitingSent()).toEqual([['b'], ['b', 'c'], ['b'], []]);
  });

  it('learns that a repair a Verify found due no longer waits', async () => {
    await p.store.hydrate(games);
    p.standIn.answer('verify_game', { missing: 1, mismatched: 0 });
    p.standIn.hold('install_game');
    await p.store.verify('d');
    // The back end noted the repair itself; it started at once, so nothing waits.
    expect(waitingSent()).toEqual([[]]);
  });
});

describe('states that follow the back end', () => {
  beforeEach(() => p.standIn.answer('install_defaults', { installDir: HOME, pathSeparator: '/' }));

  it('a pause that the install outran ends as installed, with Play', async () => {
    await p.store.hydrate(games);
    const held = p.standIn.hold('install_game');
    p.store.enqueue('a');
    await held.arrived;
    p.store.pause('a');
    expect(p.store.get('a').status).toBe('paused');
    held.resolve('1.0');
    await settle();
    expect(p.store.get('a').status).toBe('installed');
    expect(p.store.activeSlugs()).toEqual([]);
  });

  it("an update's figure tells the work left of this update, not the files already in place", async () => {
    await p.store.hydrate([game('d', { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] })]);
    p.standIn.hold('install_game');
    p.store.enqueue('d');
    await settle();
    p.standIn.emit('install-progress', { slug: 'd', platform: 'pc', done: 0, total: 0 });
    p.standIn.emit('install-progress', { slug: 'd', platform: 'pc', done: 900, total: 1000 });
    expect(p.store.get('d').progress).toEqual({ done: 0, total: 100 });
    p.standIn.emit('install-progress', { slug: 'd', platform: 'pc', done: 950, total: 1000 });
    expect(p.store.get('d').progress).toEqual({ done: 50, total: 100 });
  });

  it("a first install's figure counts from nothing", async () => {
    await p.store.hydrate(games);
    p.standIn.hold('install_game');
    p.store.enqueue('a');
    await settle();
    p.standIn.emit('install-progress', { slug: 'a', platform: 'pc', done: 300, total: 1000 });
    expect(p.store.get('a').progress).toEqual({ done: 300, total: 1000 });
  });
});

describe('announcements', () => {
  beforeEach(() => p.standIn.answer('install_defaults', { installDir: HOME, pathSeparator: '/' }));

  it("tell an install's start, pause, end and failure in one polite live region", async () => {
    const { bindInstallAnnouncements } = await import('../src/announcer.js');
    await p.store.hydrate(games);
    bindInstallAnnouncements();
    const region = document.getElementById('vmq-announcer');
    expect([region.getAttribute('aria-live'), region.getAttribute('role')]).toEqual(['polite', 'status']);
    const said = [];
    new MutationObserver(() => region.textContent && said.push(region.textContent)).observe(region, {
      childList: true,
    });
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const first = p.standIn.hold('install_game');
    p.store.enqueue('a');
    await frame();
    p.store.pause('a');
    await frame();
    first.reject('cancelled');
    await settle();
    const second = p.standIn.hold('install_game');
    p.store.enqueue('a');
    await frame();
    second.resolve('1.0');
    await settle();
    await frame();
    p.standIn.fail('install_game', 'disk full');
    p.store.enqueue('d');
    await settle();
    await frame();
    expect(said).toEqual([
      'Installing A.',
      'Install of A paused.',
      'Installing A.',
      'A installed.',
      'Updating D.',
      "Couldn't update D.",
    ]);
    expect(document.querySelectorAll('[aria-live]').length).toBe(1);
  });
});
