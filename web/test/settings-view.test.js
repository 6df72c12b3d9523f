import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, settle } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const HOME = '/home/ann/Games';
const me = { userId: 7, name: 'Ann <Admin>', tier: 4, source: '' };

let p;
let settings;
let ma;

// The settings view in the shell's main area, as the navigation draws it.
async function open({ offline = false } = {}) {
  p.store.setSession(me.userId, offline);
  settings.renderSettings(ma, me);
  await settle();
}

beforeEach(async () => {
  p = await freshPages();
  settings = await import('../src/settings-view.js');
  p.standIn
    .answer('install_defaults', { installDir: HOME, pathSeparator: '/' })
    .answer('logout', null)
    .answer('check_update', { updateAvailable: false, version: '', notes: '', mode: 'installer', downloadUrl: '' });
  ma = document.createElement('main');
  document.getElementById('app').appendChild(ma);
});

const $ = (selector) => ma.querySelector(selector);
const notices = () => [...document.querySelectorAll('.modal')].map((m) => m.textContent.replace('✕', ' | '));
const confirmWith = (answer) => document.querySelector(`.modal [data-answer="${answer}"]`).click();
const dialogCalls = () => p.standIn.argsOf('plugin:dialog|open').map((a) => a.options);
const storedKeys = () => Object.keys(localStorage).sort();

describe('the settings view', () => {
  it('draws its sections in order with the account, the switches and the version', async () => {
    ma.scrollTop = 300;
    await open();
    expect($('.tab-view.view-enter .tab-header h2').textContent).toBe('Settings');
    expect($('.tab-sub').textContent).toBe('Launcher preferences, library tools, and your account.');
    expect([...ma.querySelectorAll('.settings-section > h3')].map((h) => h.textContent)).toEqual([
      'Default install location', 'Library', 'Account', 'Auto-update', 'Reviews', 'Spoilers', 'Clear cache', 'About',
    ]);
    expect($('.settings-row .tier-chip').textContent).toBe('$5 tier');
    expect(ma.innerHTML).toContain('Ann &lt;Admin&gt;');
    expect($('#settings-logout-btn').className).toBe('btn-ghost btn-sm btn-danger');
    expect([...ma.querySelectorAll('.settings-check')].map((l) => [l.textContent.trim(), l.querySelector('input').checked])).toEqual([
      ['Check for updates on launch', true],
      ['Ask me to rate games when I close them', true],
      ['Hide all images (blur covers, banners and screenshots)', false],
    ]);
    expect($('#app-version').textContent).toBe('v0.8.17');
    expect(ma.scrollTop).toBe(0);
  });

  it('shares no id with the shell it is drawn in', async () => {
    const noop = () => {};
    const shell = p.shell.renderShell(document.getElementById('app'), me, { onNavigate: noop, onRefresh: noop, onLogout: noop, onUpgrade: noop });
    ma = shell.ma;
    await open();
    const ids = [...document.querySelectorAll('[id]')].map((el) => el.id);
    expect(ids.filter((id, i) => ids.indexOf(id) !== i)).toEqual([]);
  });

  it('leaves "v…" when the version cannot be had', async () => {
    p.standIn.fail('plugin:app|version', 'Command plugin:app|version not allowed by ACL');
    await open();
    expect($('#app-version').textContent).toBe('v…');
  });

  it.each([
    ['the back end default', null, HOME],
    ['the folder the user set', '/data/vn games', '/data/vn games'],
  ])('shows %s as the default install location', async (_, stored, shown) => {
    if (stored) localStorage.setItem('vmq_install_dir', stored);
    await open();
    expect($('#install-dir.install-path').textContent).toBe(shown);
  });

  it('shows no folder while the back end cannot name one', async () => {
    p.standIn.fail('install_defaults', 'Command install_defaults not found');
    await open();
    expect($('#install-dir').textContent).toBe('');
    $('#change-dir-btn').click();
    await settle();
    expect(dialogCalls()).toEqual([{ directory: true, title: 'Choose default install location' }]);
  });

  it.each([
    ['a folder', '/mnt/games', '/mnt/games'],
    ['a folder with blanks around it', '  /mnt/my games \n', '/mnt/my games'],
    ['a cancel', null, HOME],
    ['a blank path', '   ', HOME],
    ['a failed chooser', { fail: 'no portal' }, HOME],
  ])('"Change" with %s', async (_, answer, shown) => {
    if (answer?.fail) p.standIn.fail('plugin:dialog|open', answer.fail);
    else p.standIn.answer('plugin:dialog|open', answer);
    await open();
    $('#change-dir-btn').focus();
    $('#change-dir-btn').click();
    await settle();
    expect(dialogCalls()).toEqual([{ directory: true, defaultPath: HOME, title: 'Choose default install location' }]);
    expect($('#install-dir').textContent).toBe(shown);
    // Back on the button, as drawn now, after the chooser.
    expect(document.activeElement).toBe($('#change-dir-btn'));
    expect(localStorage.getItem('vmq_install_dir')).toBe(shown === HOME ? null : shown);
    expect(notices()).toEqual([]);
  });
});

describe('the scan', () => {
  const records = (n) => Array.from({ length: n }, (_, i) => ({ slug: `g${i}`, platform: i % 2 ? 'mac' : 'pc', installPath: `/s/g${i}`, version: '1' }));

  // The count is every record the back end holds afterwards; "game" stands alone only for 1.
  it.each([
    [0, 'Found 0 installed games.'],
    [1, 'Found 1 installed game.'],
    [2, 'Found 2 installed games.'],
    [11, 'Found 11 installed games.'],
    [21, 'Found 21 installed games.'],
  ])('%i records: "%s"', async (n, text) => {
    p.standIn.answer('plugin:dialog|open', ' /mnt/old disk ').answer('scan_installs', records(n));
    await open();
    $('#scan-btn').click();
    await settle();
    await settle();
    expect(dialogCalls()).toEqual([{ directory: true, defaultPath: HOME, title: 'Choose a folder to scan for installed games' }]);
    expect(p.standIn.argsOf('scan_installs')).toEqual([{ root: '/mnt/old disk' }]);
    expect(notices()).toEqual([`Scan complete | ${text}`]);
    expect(p.store.records.size).toBe(n);
    // The scanned folder does not become the default.
    expect($('#install-dir').textContent).toBe(HOME);
    expect(localStorage.getItem('vmq_install_dir')).toBeNull();
  });

  it.each([
    ['a failed scan reports 0', '/mnt/x', { fail: 'Permission denied' }, ['Scan complete | Found 0 installed games.'], 1],
    ['a cancel does nothing', null, [], [], 0],
    ['a blank path does nothing', ' ', [], [], 0],
    ['a failed chooser says so', { fail: 'no portal' }, [], ['Scan failed | no portal'], 0],
  ])('%s', async (_, chosen, scan, shown, scans) => {
    if (chosen?.fail) p.standIn.fail('plugin:dialog|open', chosen.fail);
    else p.standIn.answer('plugin:dialog|open', chosen);
    if (scan.fail) p.standIn.fail('scan_installs', scan.fail);
    else p.standIn.answer('scan_installs', scan);
    await open();
    $('#scan-btn').click();
    await settle();
    await settle();
    expect(notices()).toEqual(shown);
    expect(p.standIn.argsOf('scan_installs')).toHaveLength(scans);
  });

  it('draws the view again and marks Settings active after the scan', async () => {
    p.standIn.answer('plugin:dialog|open', '/mnt/x').answer('scan_installs', []);
    const setActive = vi.fn();
    p.shell.renderShell(document.getElementById('app'), me, { onNavigate: setActive }).setActive('home');
    ma = document.getElementById('ma');
    await open();
    const before = $('.tab-view');
    $('#scan-btn').focus();
    $('#scan-btn').click();
    await settle();
    await settle();
    expect($('.tab-view')).not.toBe(before);
    expect([...document.querySelectorAll('.nav-item.active')].map((el) => el.dataset.nav)).toEqual(['settings']);
    // Closing the notice leaves the focus on the button that started the scan, as drawn now.
    document.querySelector('.modal-close').click();
    expect(document.activeElement).toBe($('#scan-btn'));
  });
});

describe('the switches and buttons', () => {
  it.each([
    ['#autoupdate-toggle', 'vmq_autoupdate'],
    ['#rate-on-close-toggle', 'vmq_rate_on_close'],
    ['#spoilers-toggle', 'vmq_hide_spoilers'],
  ])('%s writes %s on every change', async (selector, key) => {
    await open();
    const box = $(selector);
    const flip = () => {
      box.checked = !box.checked;
      box.dispatchEvent(new Event('change'));
      return [localStorage.getItem(key), document.body.classList.contains('spoilers-hidden')];
    };
    const spoilers = key === 'vmq_hide_spoilers';
    const first = flip();
    const second = flip();
    expect(first[0]).toBe(box.checked ? '0' : '1');
    expect(second[0]).toBe(box.checked ? '1' : '0');
    expect([first[1], second[1]]).toEqual(spoilers ? [true, false] : [false, false]);
  });

  it.each([
    [false, 'Check now', false, 1],
    [true, 'Reconnect to check', true, 0],
  ])('offline %s: the check button reads %j, disabled %s', async (offline, label, disabled, checks) => {
    await open({ offline });
    expect([$('#check-update-btn').textContent, $('#check-update-btn').disabled]).toEqual([label, disabled]);
    $('#check-update-btn').click();
    await settle();
    expect(p.standIn.argsOf('check_update')).toHaveLength(checks);
    // The switches still work.
    $('#rate-on-close-toggle').checked = false;
    $('#rate-on-close-toggle').dispatchEvent(new Event('change'));
    expect(localStorage.getItem('vmq_rate_on_close')).toBe('0');
  });

  it('"Check now" asks aloud: nothing newer says "Up to date"', async () => {
    await open();
    $('#check-update-btn').click();
    await settle();
    expect(notices()).toEqual(["Up to date | You're running the latest launcher version."]);
  });

  it.each([
    ['reloads once logged out', null, 1],
    ['changes nothing when the log-out fails', { fail: 'keyring locked' }, 0],
  ])('"Log out" %s', async (_, answer, reloads) => {
    if (answer) p.standIn.fail('logout', answer.fail);
    const reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {});
    await open();
    const before = ma.innerHTML;
    $('#settings-logout-btn').click();
    await settle();
    expect(p.standIn.argsOf('logout')).toEqual([{}]);
    expect(reload).toHaveBeenCalledTimes(reloads);
    expect(ma.innerHTML).toBe(before);
    expect(notices()).toEqual([]);
  });
});

describe('"Clear cache"', () => {
  const kept = {
    'vmq.library.7': '{"favourites":["moon"],"lastPlayed":{}}',
    vmq_install_dir: '/data/vn',
    vmq_rate_on_close: '0',
    vmq_hide_spoilers: '1',
    vmq_autoupdate: '0',
    vmq_pair_code: 'ABCD-1234',
    'vmq_rateskip:moon@1.0': '1',
    'vmq.sprites.game': 'moon',
    'vmq.filter.sort': 'x',
    vmq_installed: 'x',
    other: 'x',
  };
  const cleared = { vmq_installed_slugs: '["a"]', vmq_filter: 'x', vmq_filters: 'x', vmq_filter_sort: 'title', vmq_filterTier: '5', 'vmq_filter:pc': 'x' };

  function fill() {
    for (const [key, value] of Object.entries({ ...kept, ...cleared })) localStorage.setItem(key, value);
  }

  // The row, the question and the notice keep the launcher's own texts, word for word.
  it('says what it resets, removes the installed list and the filter keys only, and says so', async () => {
    fill();
    await open();
    expect($('#clear-cache-btn').closest('.settings-row').querySelector('.muted').textContent).toBe(
      'Resets launcher-tracked state. Does not delete game files.',
    );
    $('#clear-cache-btn').click();
    expect(document.querySelector('.modal h3').textContent).toBe('Clear cache?');
    expect(document.querySelector('.modal .muted').textContent).toBe(
      'Resets launcher-tracked state (installed list, filters). Your downloaded game files are NOT deleted.',
    );
    expect(document.querySelector('[data-answer="confirm"]').textContent).toBe('Clear');
    confirmWith('confirm');
    await settle();
    expect(storedKeys()).toEqual(Object.keys(kept).sort());
    for (const [key, value] of Object.entries(kept)) expect(localStorage.getItem(key)).toBe(value);
    expect(notices().at(-1)).toBe('Cache cleared | Launcher-tracked state has been reset.');
  });

  it('removes nothing when declined', async () => {
    fill();
    await open();
    $('#clear-cache-btn').click();
    confirmWith('cancel');
    await settle();
    expect(storedKeys()).toEqual(Object.keys({ ...kept, ...cleared }).sort());
  });
});
