import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { scriptedInstalls } from './support/installs.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const HOME = '/home/ann/Games';
const newer = (slug, fields = {}) => game(slug, { version: '2.0', versionsNewestFirst: ['2.0', '1.0'], ...fields });
const installed = (slug, version = '1.0', platform = 'pc') => ({ slug, platform, installPath: `${HOME}/${slug}/${platform}`, version });

let p;
let views;
let ma;

// The store after start: these games listed, these installs on disk.
async function start(games, records, { offline = false } = {}) {
  scriptedInstalls(p.standIn);
  p.standIn.answer('install_defaults', { installDir: HOME, pathSeparator: '/' }).answer('scan_installs', records);
  p.store.setPlatform('pc');
  p.store.setSession(7, offline);
  await p.store.hydrate(games);
  await settle();
}

beforeEach(async () => {
  p = await freshPages();
  views = {
    updates: (await import('../src/updates-view.js')).renderUpdates,
    downloads: (await import('../src/downloads-view.js')).renderDownloads,
  };
  ma = document.createElement('main');
  document.getElementById('app').appendChild(ma);
});
afterEach(() => vi.restoreAllMocks());

const rows = () =>
  [...ma.querySelectorAll('.update-row')].map((row) => [
    row.querySelector('.update-title').textContent,
    row.querySelector('.update-versions').textContent,
  ]);

describe('the updates view', () => {
  it('while offline says only to reconnect, even with outdated installs', async () => {
    await start([newer('a')], [installed('a')], { offline: true });
    views.updates(ma, [newer('a')]);
    expect(ma.querySelector('.tab-view.view-enter h2').textContent).toBe('Updates');
    expect(ma.querySelector('.tab-sub').textContent).toBe('New versions available for your installed games.');
    expect(ma.querySelector('.tab-header').nextElementSibling.outerHTML).toBe(
      '<p class="muted">Reconnect to check for game updates.</p>',
    );
    expect(ma.querySelector('button')).toBeNull();
  });

  it('shows the empty state when everything is current', async () => {
    await start([newer('a')], [installed('a', '2.0')]);
    views.updates(ma, [newer('a')]);
    const empty = ma.querySelector('.empty-state');
    expect([empty.querySelector('h3').textContent, empty.querySelector('p').textContent]).toEqual([
      "Everything's up to date",
      "When an installed game gets a new version, it'll appear here.",
    ]);
    expect(empty.querySelector('.empty-state-icon svg circle')).not.toBeNull();
  });

  it('keeps "Update all" above a single row', async () => {
    await start([newer('a', { title: 'Moon <Letters>' })], [installed('a')]);
    views.updates(ma, [newer('a', { title: 'Moon <Letters>' })]);
    const all = ma.querySelector('.update-toolbar #update-all-btn');
    expect([all.textContent, all.className]).toEqual(['Update all', 'btn-primary btn-sm']);
    expect(rows()).toEqual([['Moon <Letters>', 'v1.0 → v2.0']]);
    const button = ma.querySelector('.update-row button');
    expect([button.textContent, button.className, button.dataset.slug]).toEqual(['Update', 'btn-update btn-sm', 'a']);
  });

  it('lists only unlocked games of this list and platform, in catalogue order', async () => {
    const games = [newer('c'), newer('locked', { unlocked: false }), newer('a'), newer('mac-only'), newer('unlisted')];
    await start(games, [installed('a'), installed('c'), installed('locked'), installed('mac-only', '1.0', 'mac'), installed('unlisted')]);
    views.updates(ma, games.slice(0, 4));
    expect(rows().map((r) => r[0])).toEqual(['C', 'A']);
  });

  it.each([
    ['a cover', 'https://cdn.test/c.jpg', "background-image: url('https://cdn.test/c.jpg');"],
    ["a cover that would end the CSS string", "https://cdn.test/x.jpg');background:red;('", "background-image: url('https://cdn.test/x.jpg%27%29;background:red;%28%27');"],
    ['a cover of another scheme', 'javascript:alert(1)', 'background: linear-gradient(160deg, hsl(97,40%,20%) 0%, hsl(97,55%,9%) 100%);'],
    ['no cover', '', 'background: linear-gradient(160deg, hsl(97,40%,20%) 0%, hsl(97,55%,9%) 100%);'],
  ])('paints %s', async (_, cover, style) => {
    await start([newer('a', { cover })], [installed('a')]);
    views.updates(ma, [newer('a', { cover })]);
    expect(ma.querySelector('.update-thumb').getAttribute('style')).toBe(style);
  });

  it('"Update" takes the row away at once; the game shows in the downloads view as running, the next as queued', async () => {
    const games = [newer('a'), newer('b')];
    await start(games, [installed('a'), installed('b')]);
    views.updates(ma, games);
    ma.querySelector('.update-row [data-slug="a"]').click();
    expect(rows().map((r) => r[0])).toEqual(['B']);
    ma.querySelector('.update-row [data-slug="b"]').click();
    expect(ma.querySelector('.empty-state h3').textContent).toBe("Everything's up to date");
    await settle();
    views.downloads(ma, games);
    expect([...ma.querySelectorAll('.dl-row')].map((r) => [r.querySelector('.dl-title').textContent, r.querySelector('.dl-label').textContent])).toEqual([
      ['A', 'Preparing'],
      ['B', 'Queued'],
    ]);
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 'a', platform: 'pc', installDir: `${HOME}/a/pc` }]);
  });

  it('"Update all" queues every row in order', async () => {
    const games = [newer('c'), newer('a'), newer('b')];
    await start(games, [installed('a'), installed('b'), installed('c')]);
    views.updates(ma, games.slice(0, 2));
    ma.scrollTop = 50;
    ma.querySelector('#update-all-btn').click();
    await settle();
    expect(p.store.queue.active).toBe('c|pc');
    expect(p.store.queue.queued).toEqual(['a|pc']);
    expect(rows()).toEqual([]);
    expect(ma.scrollTop).toBe(0);
  });
});
