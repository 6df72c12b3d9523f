import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { scriptedInstalls } from './support/installs.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const MB = 1024 * 1024;
const GB = 1024 * MB;
const HOME = '/home/ann/Games';
const games = ['a', 'b', 'c', 'd', 'f'].map((slug) => game(slug, { version: '2.0', versionsNewestFirst: ['2.0', '1.0'] }));

let p;
let view;
let installs;
let ma;

beforeEach(async () => {
  p = await freshPages();
  view = await import('../src/downloads-view.js');
  installs = scriptedInstalls(p.standIn);
  p.standIn.answer('install_defaults', { installDir: HOME, pathSeparator: '/' }).answer('scan_installs', [
    { slug: 'a', platform: 'pc', installPath: `${HOME}/a/pc`, version: '1.0' },
  ]);
  p.store.setPlatform('pc');
  p.store.setSession(7, false);
  await p.store.hydrate(games);
  await settle();
  ma = document.createElement('main');
  document.getElementById('app').appendChild(ma);
});
afterEach(() => vi.restoreAllMocks());

const rows = () =>
  [...ma.querySelectorAll('.dl-row')].map((row) => [
    row.querySelector('.dl-title').textContent,
    row.querySelector('.dl-error, .dl-label')?.textContent ?? '',
    [...row.querySelectorAll('.dl-row-actions button')].map((b) => b.textContent).join(' '),
  ]);
const click = async (slug, label) => {
  const row = [...ma.querySelectorAll('.dl-row')].find((r) => r.querySelector('.dl-title').textContent === slug.toUpperCase());
  [...row.querySelectorAll('button')].find((b) => b.textContent === label).click();
  await settle();
};
const confirmWith = async (answer) => {
  [...document.querySelectorAll(`.modal [data-answer="${answer}"]`)].at(-1).click();
  await settle();
};
const bar = () => ma.querySelector('.install-bar-progress-inner');
const label = () => ma.querySelector('.dl-label');

describe('the downloads view', () => {
  it('shows the empty state without downloads', () => {
    ma.scrollTop = 80;
    view.renderDownloads(ma, games);
    expect(ma.querySelector('.tab-view.view-enter h2').textContent).toBe('Downloads');
    expect(ma.querySelector('.tab-sub').textContent).toBe('Active, queued, paused, and failed downloads.');
    const empty = ma.querySelector('.empty-state');
    expect([empty.querySelector('h3').textContent, empty.querySelector('p').textContent]).toEqual([
      'No active downloads',
      'Installs and updates you start from the Library will show up here.',
    ]);
    expect(empty.querySelector('.empty-state-icon svg')).not.toBeNull();
    expect(ma.scrollTop).toBe(0);
  });

  it('lists the running one first, then the waiting ones in queue order, then paused and failed ones', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('f');
    await installs.fail('f', 'No space left on device');
    for (const slug of ['a', 'b', 'c', 'd']) p.store.enqueue(slug);
    p.store.pause('c');
    await settle();
    expect(rows()).toEqual([
      ['A', 'Preparing', 'Pause Cancel'],
      ['B', 'Queued', 'Cancel'],
      ['D', 'Queued', 'Cancel'],
      ['C', 'Paused', 'Resume Cancel'],
      ['F', 'No space left on device', 'Retry Dismiss'],
    ]);
    expect([...ma.querySelectorAll('.dl-row-actions button')].map((b) => b.className)).toEqual([
      'btn-ghost btn-sm', 'btn-ghost btn-sm', 'btn-ghost btn-sm', 'btn-ghost btn-sm', 'btn-ghost btn-sm', 'btn-ghost btn-sm',
      'btn-primary btn-sm', 'btn-ghost btn-sm',
    ]);
  });

  it('says "Download failed" for a failure without text', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await installs.fail('b', '');
    expect(rows()).toEqual([['B', 'Download failed', 'Retry Dismiss']]);
  });

  it('reads a transport failure as a sentence above its exact text', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    const failure = 'error sending request for url (http://s.test/files/b.bin)';
    await installs.fail('b', failure);
    const error = ma.querySelector('.dl-error');
    expect(error.querySelector('.failure-summary').textContent).toBe(
      "You seem to be offline, or the site can't be reached. Check your connection and try again.",
    );
    expect(error.querySelector('.failure-detail').textContent).toBe(failure);
  });

  it('shows only games of the list it was given and of the current platform', async () => {
    view.renderDownloads(ma, games.slice(1));
    p.store.enqueue('a');
    p.store.enqueue('b');
    p.store.setPlatform('mac');
    p.store.enqueue('c');
    p.store.setPlatform('pc');
    await settle();
    expect(rows().map((r) => r[0])).toEqual(['B']);
  });

  it('paints a cover as an image and a missing one with the gradient of the slug', async () => {
    const listed = [game('a', { cover: 'https://cdn.test/a.jpg?x="1"' }), game('b')];
    view.renderDownloads(ma, listed);
    p.store.enqueue('a');
    p.store.enqueue('b');
    await settle();
    const [img, span] = ma.querySelectorAll('.dl-thumb');
    expect([img.tagName, img.getAttribute('src'), img.getAttribute('alt')]).toEqual(['IMG', 'https://cdn.test/a.jpg?x="1"', '']);
    expect([span.tagName, span.className]).toEqual(['SPAN', 'dl-thumb dl-thumb-fallback']);
    expect(span.getAttribute('style')).toBe('background: linear-gradient(160deg, hsl(98,40%,20%) 0%, hsl(98,55%,9%) 100%);');
  });
});

describe('live progress', () => {
  // Transfer events as [ms, bytes, fields] and install-progress as {done, total}:
  // the label and the bar of the running row.
  it.each([
    ['before any event', [], null, 'Preparing', '0%'],
    ['a phase alone', [[0, 0, { phase: 'backing-up' }]], null, 'Backing up saves', '0%'],
    ['a rate without a total', [[0, 0], [1000, 2 * MB]], null, 'Downloading · 2 MB/s', '0%'],
    ['a rate and the time left', [[0, 0], [2000, 4 * MB, { transferTotal: 64 * MB }]], null, 'Downloading · 2 MB/s · 30s download remaining', '0%'],
    ['minutes left', [[0, 0], [1000, MB, { transferTotal: 200 * MB }]], null, 'Downloading · 1 MB/s · 4m download remaining', '0%'],
    ['2 GiB of 5 GiB', [[0, 0], [1000, 50 * MB]], { done: 2 * GB, total: 5 * GB }, 'Downloading · 50 MB/s · 40% · 2.0 GB / 5.0 GB', '40%'],
    ['a later phase drops the rate', [[0, 0], [1000, 50 * MB], [1500, 50 * MB, { phase: 'verifying' }]], { done: 5 * GB, total: 5 * GB }, 'Verifying · 100% · 5.0 GB / 5.0 GB', '100%'],
    ['a total of 0 adds no figures', [], { done: 0, total: 0 }, 'Preparing', '0%'],
    // One large file half way through a bundle: its bytes in flight count, so the
    // percentage, the sizes and the time left read the same transferred bytes.
    [
      'one large file in flight',
      [[0, 0, { transferTotal: 233698 }], [2000, 116962, { transferTotal: 233698 }]],
      { done: 374, total: 228 * 1024 },
      'Downloading · 57 KB/s · 2s download remaining · 50% · 114 KB / 228 KB',
      '50%',
    ],
  ])('%s', async (_, transfers, progress, text, width) => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await settle();
    const drawnBar = bar();
    for (const [ms, bytes, fields] of transfers) installs.transfer('b', ms, bytes, fields);
    if (progress) installs.progress('b', progress.done, progress.total);
    expect([label().textContent, bar().style.width]).toEqual([text, width]);
    expect([label().dataset.proglabel, bar().dataset.prog]).toEqual(['b', 'b']);
    // Moved in place: the row was not drawn again.
    expect(bar()).toBe(drawnBar);
  });

  it('ignores events of another platform and of games not installing', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await settle();
    installs.progress('b', 1, 2, 'mac');
    installs.progress('c', 1, 2);
    installs.transfer('c', 1000, MB);
    expect([label().textContent, bar().style.width]).toEqual(['Preparing', '0%']);
  });

  it('writes a label and a title as plain text', async () => {
    const odd = game('odd', { title: '<b>Odd</b>' });
    view.renderDownloads(ma, [odd]);
    p.store.setCatalog([odd]);
    p.store.enqueue(odd.slug);
    await settle();
    installs.transfer(odd.slug, 0, 0, { phase: '<img src=x>' });
    installs.progress(odd.slug, 1, 4);
    expect([label().textContent, bar().style.width]).toEqual(['<img src=x> · 25% · 1 B / 4 B', '25%']);
    expect(ma.querySelector('.dl-title').textContent).toBe('<b>Odd</b>');
    expect(ma.querySelector('img')).toBeNull();
  });
});

describe('actions', () => {
  it('keeps the focus in the row of the game as the view is drawn again', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await settle();
    const focused = () => `${document.activeElement.dataset.slug} ${document.activeElement.textContent}`;
    const press = async (label) => {
      const button = [...ma.querySelectorAll('[data-slug="b"]')].find((b) => b.textContent === label);
      button.focus();
      button.click();
      await settle();
    };
    await press('Pause');
    expect(focused()).toBe('b Resume');
    await press('Resume');
    expect(focused()).toBe('b Pause');
  });

  it('pauses the running install, resumes it, and keeps no error from the cancel text', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await settle();
    await click('b', 'Pause');
    expect(rows()).toEqual([['B', 'Paused', 'Resume Cancel']]);
    expect(p.standIn.argsOf('cancel_install')).toEqual([{ slug: 'b', platform: 'pc' }]);
    await installs.fail('b', 'cancelled');
    expect(rows()).toEqual([['B', 'Paused', 'Resume Cancel']]);
    await click('b', 'Resume');
    expect(rows()).toEqual([['B', 'Preparing', 'Pause Cancel']]);
    expect(p.standIn.argsOf('install_game')).toEqual([
      { slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` },
      { slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` },
    ]);
    await installs.finish('b');
    expect(rows()).toEqual([]);
  });

  it('resumes a paused install behind its own job that is still winding down', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await settle();
    await click('b', 'Pause');
    await click('b', 'Resume');
    expect(rows()).toEqual([['B', 'Preparing', 'Pause Cancel']]);
    await installs.fail('b', 'cancelled');
    expect(p.standIn.argsOf('install_game')).toHaveLength(2);
  });

  it('removes a queued or paused row at once when cancelled, a running one once its job stopped', async () => {
    view.renderDownloads(ma, games);
    for (const slug of ['b', 'c', 'd']) p.store.enqueue(slug);
    p.store.pause('d');
    await settle();
    await click('c', 'Cancel');
    // A started first install asks before its files go.
    await click('d', 'Cancel');
    await confirmWith('confirm');
    expect(rows()).toEqual([['B', 'Preparing', 'Pause Cancel']]);
    await click('b', 'Cancel');
    await confirmWith('confirm');
    expect(rows()).toEqual([['B', 'Preparing', 'Pause Cancel']]);
    await installs.fail('b', 'cancelled');
    await settle();
    expect(rows()).toEqual([]);
    // The running one's is asked at once (the back end holds it until the install ended) and again after.
    expect(p.standIn.argsOf('discard_partial')).toEqual([
      { installDir: `${HOME}/c/pc` },
      { installDir: `${HOME}/d/pc` },
      { installDir: `${HOME}/b/pc` },
      { installDir: `${HOME}/b/pc` },
    ]);
  });

  it('never discards the folder of a cancelled update', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('a');
    await settle();
    await click('a', 'Cancel');
    await installs.fail('a', 'cancelled');
    expect(rows()).toEqual([]);
    expect(p.standIn.argsOf('discard_partial')).toEqual([]);
  });

  it('shows a failure whose text speaks of a cancel: only the back end\'s own "cancelled" is a cancellation', async () => {
    const shown = [...games, game('cancel-club')];
    await p.store.hydrate(shown);
    await settle();
    view.renderDownloads(ma, shown);
    const texts = {
      b: 'Permission denied (os error 13): /home/ann/Cancelled drafts/b/pc',
      'cancel-club': 'HTTP 404 Not Found for url (https://site.example/wp-json/vmq-launcher/v1/manifest?game=cancel-club)',
      c: 'Cancelled',
    };
    for (const [slug, text] of Object.entries(texts)) {
      p.store.enqueue(slug);
      await installs.fail(slug, text);
    }
    expect(rows()).toEqual([
      ['B', texts.b, 'Retry Dismiss'],
      ['CANCEL-CLUB', texts['cancel-club'], 'Retry Dismiss'],
      ['C', 'Cancelled', 'Retry Dismiss'],
    ]);
  });

  it('retries a failed install, keeps it failed while offline, and dismisses it', async () => {
    view.renderDownloads(ma, games);
    p.store.enqueue('b');
    await installs.fail('b', 'HTTP 503 Service Unavailable');
    await click('b', 'Retry');
    expect(rows()).toEqual([['B', 'Preparing', 'Pause Cancel']]);
    await installs.fail('b', 'HTTP 503 Service Unavailable');
    p.store.setSession(7, true);
    await click('b', 'Retry');
    expect(rows()).toEqual([['B', 'Reconnect to download or update games.', 'Retry Dismiss']]);
    await click('b', 'Dismiss');
    expect(rows()).toEqual([]);
    expect(p.standIn.argsOf('install_game')).toHaveLength(2);
  });

  it('stops drawing once the view is left', async () => {
    view.renderDownloads(ma, games);
    p.viewLife.leaveView();
    ma.textContent = 'next view';
    p.store.enqueue('b');
    await settle();
    installs.progress('b', 1, 2);
    expect(ma.textContent).toBe('next view');
  });
});

describe('after the pages were reloaded from a web-process crash', () => {
  // The back end still runs installs that the dead pages started; it names them as the
  // pages start, and "install_game" into the same folder takes one over.
  async function reloaded(runningInstalls) {
    p = await freshPages();
    view = await import('../src/downloads-view.js');
    installs = scriptedInstalls(p.standIn);
    p.standIn
      .answer('install_defaults', { installDir: HOME, pathSeparator: '/', runningInstalls })
      .answer('scan_installs', [{ slug: 'a', platform: 'pc', installPath: `${HOME}/a/pc`, version: '1.0' }]);
    p.store.setPlatform('pc');
    p.store.setSession(7, false);
    await p.store.hydrate(games);
    await settle();
    ma = document.createElement('main');
    document.getElementById('app').appendChild(ma);
  }
  const pill = (slug) => {
    const host = document.createElement('div');
    host.innerHTML = p.cards.cardHtml(games.find((g) => g.slug === slug));
    return host.querySelector('.cv-footer .pill')?.textContent ?? '';
  };

  it('shows a running install with its progress and its end, in its own folder', async () => {
    // An update of "a" into its recorded folder, and a first install of "b" into a root chosen before the crash.
    await reloaded([
      { slug: 'b', platform: 'pc', installDir: '/mnt/big/b/pc' },
      { slug: 'a', platform: 'pc', installDir: `${HOME}/a/pc` },
    ]);
    view.renderDownloads(ma, games);
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 'b', platform: 'pc', installDir: '/mnt/big/b/pc' }]);
    expect(rows()).toEqual([
      ['B', 'Preparing', 'Pause Cancel'],
      ['A', 'Queued', 'Cancel'],
    ]);
    installs.transfer('b', 0, 0);
    installs.progress('b', 1, 4);
    expect([label().textContent, bar().style.width]).toEqual(['Downloading · 25% · 1 B / 4 B', '25%']);
    expect(p.store.get('b').status).toBe('downloading');

    await installs.finish('b', '2.0');
    expect(p.store.get('b')).toMatchObject({ status: 'installed', installPath: '/mnt/big/b/pc', installedVersion: '2.0' });
    expect(pill('b')).toBe('▶ Play');
    expect(rows()).toEqual([['A', 'Preparing', 'Pause Cancel']]);
    await installs.finish('a', '2.0');
    expect(p.store.get('a')).toMatchObject({ status: 'installed', installPath: `${HOME}/a/pc` });
    expect(rows()).toEqual([]);
    expect(p.standIn.argsOf('install_game')).toHaveLength(2);
  });

  it('pauses and cancels a taken-over install as one started here', async () => {
    await reloaded([{ slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` }]);
    view.renderDownloads(ma, games);
    await click('b', 'Pause');
    await installs.fail('b', 'cancelled');
    expect(rows()).toEqual([['B', 'Paused', 'Resume Cancel']]);
    await click('b', 'Cancel');
    await confirmWith('confirm');
    expect(rows()).toEqual([]);
    expect(p.standIn.argsOf('discard_partial')).toEqual([{ installDir: `${HOME}/b/pc` }]);
  });

  it('takes each over once, and nothing on a later hydrate or on Android', async () => {
    await reloaded([
      { slug: 'c', platform: 'android', installDir: '/x' },
      { slug: 'd', platform: 'pc' },
      { slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` },
    ]);
    await installs.finish('b');
    await p.store.hydrate(games);
    await settle();
    expect(p.standIn.argsOf('install_game')).toEqual([{ slug: 'b', platform: 'pc', installDir: `${HOME}/b/pc` }]);
    expect(p.store.activeSlugs()).toEqual([]);
  });
});
