import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, overlaysSettled, settle } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const GB = 1024 ** 3;
const ROOT_A = '/home/ann/.renpy/Moon-1700000000';
const ROOT_B = '/home/ann/Games/moon/pc/game/saves';

let p;
let panelModule;
let store;

const backup = (n, fields = {}) => ({
  id: `${String(1_700_000_000_000_000_000n + BigInt(n)).padStart(39, '0')}-${String(n).padStart(10, '0')}`,
  createdAt: 1_700_000_000 + n * 3600,
  version: '1.0',
  bytes: 1024,
  kind: 'manual',
  ...fields,
});

// The back end's save store for one game, as saves_info and saves_action show it.
function scriptStore(initial = {}) {
  store = { supported: true, roots: [ROOT_A], automatic: true, backups: [], recoveryPending: false, ...initial };
  let made = 100;
  p.standIn.answer('saves_info', () => structuredClone(store));
  p.standIn.answer('saves_action', ({ action, roots, backupId, enabled }) => {
    if (action === 'roots') store.roots = roots;
    if (action === 'automatic') store.automatic = enabled;
    if (action === 'backup') store.backups.unshift(backup((made += 1), { kind: 'manual' }));
    if (action === 'restore') store.backups.unshift(backup((made += 1), { kind: 'pre-restore' }));
    if (action === 'delete') store.backups = store.backups.filter((b) => b.id !== backupId);
    if (action === 'recover') store.recoveryPending = false;
    return null;
  });
}

beforeEach(async () => {
  p = await freshPages();
  panelModule = await import('../src/save-backups.js');
});

async function open(slug = 'moon', platform = 'pc', title = 'Moonlit Letters') {
  panelModule.openSaveBackups(slug, platform, title);
  await settle();
}

const panel = () => [...document.querySelectorAll('.backup-panel')].at(-1);
const control = (selector) => panel().querySelector(selector);
const message = () => panel().querySelector('.backup-message')?.textContent ?? null;
const enabledControls = () =>
  [...panel().querySelectorAll('button, input')].filter((el) => !el.disabled).map((el) => el.textContent || el.dataset.save);
const actions = () => p.standIn.argsOf('saves_action');
const reads = () => p.standIn.argsOf('saves_info').length;
const confirmBox = () => [...document.querySelectorAll('.modal-sm')].at(-1);
const answerConfirm = (answer) => confirmBox().querySelector(`[data-answer="${answer}"]`).click();
const when = (b) => new Date(b.createdAt * 1000).toLocaleString();

// Clicks a control and answers what it asks first: the confirmation ('confirm' or
// 'cancel') or nothing; then lets the action and the refresh run.
async function act(selector, answer) {
  control(selector).click();
  await settle();
  if (answer) {
    answerConfirm(answer);
    await settle();
  }
  await settle();
}

describe('the panel', () => {
  it('opens a modal titled for the game that reads "Loading backups…" until the store answers', async () => {
    scriptStore();
    const held = p.standIn.hold('saves_info');
    panelModule.openSaveBackups('moon', 'pc', 'Moonlit <Letters>');
    expect(document.querySelector('.modal-head h3').textContent).toBe('Moonlit <Letters> — Save backups');
    expect(panel().textContent).toBe('Loading backups…');
    expect(await held.arrived).toEqual({ slug: 'moon', platform: 'pc' });
    held.resolve(structuredClone(store));
    await settle();
    expect(panel().querySelector('h4').textContent).toBe('Protected save folders');
  });

  it('draws folders, the actions row and the backups in the order received', async () => {
    const backups = [backup(3, { bytes: GB, version: '1.1"<x>', kind: 'automatic' }), backup(2, { bytes: GB / 2, kind: 'pre-restore' })];
    scriptStore({ roots: [ROOT_A, ROOT_B], backups, automatic: false });
    await open();
    expect([...panel().querySelectorAll('.save-roots li')].map((li) => [li.querySelector('code').textContent, li.querySelector('button').dataset.removeRoot])).toEqual([
      [ROOT_A, '0'],
      [ROOT_B, '1'],
    ]);
    expect([...panel().querySelectorAll(':scope > .backup-actions > *')].map((el) => el.textContent)).toEqual([
      'Add save folder', ' Back up before updates', 'Back up now',
    ]);
    expect(control('[data-save="automatic"]').checked).toBe(false);
    expect(control('[data-save="backup"]').disabled).toBe(false);
    // 1,610,612,736 bytes in all.
    expect([...panel().querySelectorAll('h4')].map((h) => h.textContent)).toEqual(['Protected save folders', 'Backups · 1.5 GB']);
    expect([...panel().querySelectorAll('.backup-row')].map((row) => [
      row.querySelector('b').textContent,
      row.querySelector('.muted').textContent,
      row.querySelector('[data-restore]').dataset.restore,
      row.querySelector('[data-delete]').dataset.delete,
    ])).toEqual([
      [when(backups[0]), 'v1.1"<x> · automatic · 1.0 GB', backups[0].id, backups[0].id],
      [when(backups[1]), 'v1.0 · pre-restore · 512 MB', backups[1].id, backups[1].id],
    ]);
    expect(control('.backup-message').getAttribute('role')).toBe('status');
    expect(panel().querySelector('.dl-error')).toBeNull();
  });

  it('without folders or backups: says so, "Back up now" is disabled and the total is 0 B', async () => {
    scriptStore({ roots: [] });
    await open();
    expect(panel().textContent).toContain('No save folders configured. Automatic protection is not active.');
    expect(panel().querySelector('.save-roots')).toBeNull();
    expect(control('[data-save="backup"]').disabled).toBe(true);
    expect(panel().querySelectorAll('h4')[1].textContent).toBe('Backups · 0 B');
    expect(panel().textContent).toContain('No backups yet.');
  });

  it('on Android shows only the unsupported text and never sends an action', async () => {
    scriptStore({ supported: false, roots: [], automatic: false });
    await open('moon', 'android');
    expect(panel().innerHTML).toBe(
      '<p>Android saves need game-side export support. This launcher cannot back up another app’s private saves.</p>',
    );
    panel().querySelector('p').click();
    await settle();
    expect(p.standIn.argsOf('saves_info')).toEqual([{ slug: 'moon', platform: 'android' }]);
    expect(actions()).toEqual([]);
  });

  it('shows a failed first read as the whole content, as the back end words it', async () => {
    p.standIn.fail('saves_info', 'Unsupported or damaged backup.');
    await open();
    expect(panel().innerHTML).toBe('Unsupported or damaged backup.');
  });

  it('works on its own body when two panels are open', async () => {
    scriptStore({ backups: [backup(1)] });
    await open('moon', 'pc', 'First');
    const first = panel();
    await open('moon', 'pc', 'Second');
    expect(document.querySelectorAll('.backup-panel')).toHaveLength(2);
    first.querySelector('[data-save="backup"]').click();
    await settle();
    await settle();
    expect(first.querySelector('.backup-message').textContent).toBe('Backup created and verified.');
    expect(panel().querySelector('.backup-message').textContent).toBe('');
    expect(first.querySelectorAll('.backup-row')).toHaveLength(2);
    expect(panel().querySelectorAll('.backup-row')).toHaveLength(1);
  });
});

describe('actions', () => {
  const B1 = backup(1, { version: '0.9' });
  const B2 = backup(2);

  // Control, what the user answers first, the action sent, and the message after it.
  it.each([
    ['Add save folder', '[data-save="add"]', { folder: ROOT_B }, { action: 'roots', roots: [ROOT_A, ROOT_B] }, ''],
    ['Add save folder, cancelled', '[data-save="add"]', { folder: null }, null, ''],
    ['Add an already listed folder', '[data-save="add"]', { folder: ROOT_A }, { action: 'roots', roots: [ROOT_A, ROOT_A] }, ''],
    ['Remove the only folder', '[data-remove-root="0"]', {}, { action: 'roots', roots: [] }, ''],
    ['Back up before updates', '[data-save="automatic"]', {}, { action: 'automatic', enabled: false }, ''],
    ['Back up now', '[data-save="backup"]', {}, { action: 'backup' }, 'Backup created and verified.'],
    ['Restore', `[data-restore="${B1.id}"]`, { confirm: 'confirm' }, { action: 'restore', backupId: B1.id }, 'Saves restored.'],
    ['Restore, declined', `[data-restore="${B1.id}"]`, { confirm: 'cancel' }, null, ''],
    ['Delete', `[data-delete="${B2.id}"]`, { confirm: 'confirm' }, { action: 'delete', backupId: B2.id }, ''],
    ['Delete, declined', `[data-delete="${B2.id}"]`, { confirm: 'cancel' }, null, ''],
  ])('%s', async (_, selector, user, sent, shown) => {
    scriptStore({ backups: [B2, B1] });
    p.standIn.answer('plugin:dialog|open', user.folder ?? null);
    await open();
    await act(selector, user.confirm);
    if (selector.includes('add')) {
      expect(p.standIn.argsOf('plugin:dialog|open')).toEqual([{ options: { directory: true, title: 'Select a save folder for Moonlit Letters' } }]);
    }
    expect(actions()).toEqual(sent ? [{ slug: 'moon', platform: 'pc', ...sent }] : []);
    // Always read again afterwards, also when nothing was sent.
    expect(reads()).toBe(2);
    expect(message()).toBe(shown);
    expect([...panel().querySelectorAll('.save-roots code')].map((c) => c.textContent)).toEqual(store.roots);
    expect(panel().querySelectorAll('.backup-row')).toHaveLength(store.backups.length);
    expect(enabledControls()).not.toHaveLength(0);
  });

  // The focus goes back where the member was, inside the dialog, after the folder
  // chooser, a confirmation and the redraw: on the control used, as drawn now, or on
  // the dialog itself when that control went with its folder or backup.
  it.each([
    ['Add save folder', '[data-save="add"]', { folder: ROOT_B }, '[data-save="add"]'],
    ['Add save folder, cancelled', '[data-save="add"]', { folder: null }, '[data-save="add"]'],
    ['Add save folder, refused', '[data-save="add"]', { folder: ROOT_B, refusal: 'Choose a game\'s save folder.' }, '[data-save="add"]'],
    ['Back up now', '[data-save="backup"]', {}, '[data-save="backup"]'],
    ['Restore', `[data-restore="${B1.id}"]`, { confirm: 'confirm' }, `[data-restore="${B1.id}"]`],
    ['Delete, declined', `[data-delete="${B2.id}"]`, { confirm: 'cancel' }, `[data-delete="${B2.id}"]`],
    ['Delete', `[data-delete="${B2.id}"]`, { confirm: 'confirm' }, 'the dialog'],
    ['Remove the only folder', '[data-remove-root="0"]', {}, 'the dialog'],
  ])('%s: the focus comes back inside the dialog', async (_, selector, user, focused) => {
    scriptStore({ backups: [B2, B1] });
    p.standIn.answer('plugin:dialog|open', user.folder ?? null);
    if (user.refusal) p.standIn.fail('saves_action', user.refusal);
    await open();
    control(selector).focus();
    await act(selector, user.confirm);
    await overlaysSettled();
    const dialog = panel().closest('[role="dialog"]');
    expect(document.activeElement).toBe(focused === 'the dialog' ? dialog : control(focused));
  });

  it.each([
    [
      'Restore',
      `[data-restore="${B1.id}"]`,
      ['Restore saved progress?', `Replace current saves with the ${when(B1)} backup (v0.9)? Current saves will be backed up first.`, 'Restore', 'btn-primary'],
    ],
    ['Delete', `[data-delete="${B1.id}"]`, ['Delete this backup?', 'This removes only the selected backup, not your current saves.', 'Delete', 'btn-primary btn-danger-solid']],
  ])('%s asks first', async (_, selector, asked) => {
    scriptStore({ backups: [B1] });
    await open();
    control(selector).click();
    await settle();
    const box = confirmBox();
    const confirm = box.querySelector('[data-answer="confirm"]');
    expect([box.querySelector('h3').textContent, box.querySelector('.muted').textContent, confirm.textContent, confirm.className]).toEqual(asked);
  });

  // Every refusal of the back end reaches the message line as it is worded.
  it.each([
    ['[data-save="backup"]', null, 'Saves changed during backup. Close the game and retry.'],
    ['[data-save="backup"]', null, 'Close the game or wait for its current operation to finish.'],
    ['[data-save="backup"]', null, "Close all running copies of this game before changing its files or saves. Still running in the game's folder: bash (process 4242)."],
    ['[data-save="backup"]', null, 'Game is not installed.'],
    ['[data-save="add"]', null, 'Save folders must not overlap each other or backup storage.'],
    ['[data-save="add"]', null, 'Save folders cannot contain symbolic links.'],
    ['[data-remove-root="0"]', null, 'Recover the interrupted restore before changing save folders.'],
    [`[data-restore="${B1.id}"]`, 'confirm', 'This backup belongs to different save folders. Restore the original folder mapping first.'],
    [`[data-restore="${B1.id}"]`, 'confirm', 'Backup verification failed. No saves were changed.'],
    [`[data-restore="${B1.id}"]`, 'confirm', 'Restored copy failed verification.'],
    [`[data-delete="${B1.id}"]`, 'confirm', 'Invalid backup ID.'],
    ['[data-save="automatic"]', null, 'An interrupted save restore needs recovery. Open Save backups to recover it.'],
  ])('%s fails with "%s"', async (selector, answer, text) => {
    scriptStore({ backups: [B1] });
    p.standIn.answer('plugin:dialog|open', ROOT_B).fail('saves_action', text);
    await open();
    store.automatic = false;
    await act(selector, answer);
    expect(message()).toBe(text);
    // Drawn again from a fresh read: the back end's state after the failure.
    expect(reads()).toBe(2);
    expect(control('[data-save="automatic"]').checked).toBe(false);
    expect(control('[data-save="backup"]').disabled).toBe(false);
  });

  it('is busy from a click until its refresh: every control is off and other clicks send nothing', async () => {
    scriptStore();
    await open();
    const held = p.standIn.hold('saves_action');
    control('[data-save="backup"]').click();
    expect(await held.arrived).toEqual({ slug: 'moon', platform: 'pc', action: 'backup' });
    expect(message()).toBe('Backing up saves…');
    expect(enabledControls()).toEqual([]);
    for (const selector of ['[data-save="add"]', '[data-remove-root="0"]', '[data-save="backup"]']) {
      control(selector).disabled = false;
      control(selector).click();
    }
    await settle();
    expect(actions()).toHaveLength(1);
    expect(p.standIn.argsOf('plugin:dialog|open')).toEqual([]);
    held.resolve(null);
    await settle();
    await settle();
    expect(message()).toBe('Backup created and verified.');
    expect(enabledControls()).toEqual(['Remove', 'Add save folder', 'automatic', 'Back up now']);
  });

  it('keeps the dialog-open time busy too', async () => {
    scriptStore({ backups: [B1] });
    await open();
    control(`[data-restore="${B1.id}"]`).click();
    await settle();
    control(`[data-delete="${B1.id}"]`).disabled = false;
    control(`[data-delete="${B1.id}"]`).click();
    await settle();
    expect(document.querySelectorAll('.modal-sm')).toHaveLength(1);
  });

  it('joins the message and a failed refresh, and stays disabled', async () => {
    scriptStore({ backups: [B1] });
    await open();
    p.standIn.fail('saves_info', 'Save folders cannot contain junctions or reparse points.');
    await act(`[data-restore="${B1.id}"]`, 'confirm');
    expect(message()).toBe('Saves restored. Save folders cannot contain junctions or reparse points.');
    expect(enabledControls()).toEqual([]);
    expect(panel().querySelectorAll('.backup-row')).toHaveLength(1);
  });

  it('writes the failed refresh alone when the action had no message', async () => {
    scriptStore();
    await open();
    p.standIn.fail('saves_info', 'Unsupported or damaged backup.');
    await act('[data-save="automatic"]');
    expect(message()).toBe('Unsupported or damaged backup.');
  });

  it('draws nothing after it was closed, though the action runs to its end', async () => {
    scriptStore();
    await open();
    const held = p.standIn.hold('saves_action');
    control('[data-save="backup"]').click();
    await held.arrived;
    const body = panel();
    document.querySelector('.modal-close').click();
    await overlaysSettled();
    expect(document.querySelector('.backup-panel')).toBeNull();
    held.resolve(null);
    await settle();
    await settle();
    expect(reads()).toBe(2);
    expect(body.querySelector('.backup-message').textContent).toBe('Backup created and verified.');
    expect(body.querySelectorAll('.backup-row')).toHaveLength(0);
  });
});

describe('recovery', () => {
  it('only the recovery button works until it has run', async () => {
    scriptStore({ recoveryPending: true, backups: [backup(1)] });
    await open();
    expect(panel().firstElementChild.outerHTML).toBe(
      '<p class="dl-error">A restore was interrupted. Recover before playing or updating this game.</p>',
    );
    expect(enabledControls()).toEqual(['Recover interrupted restore']);
    for (const selector of ['[data-save="add"]', '[data-save="backup"]', '[data-save="automatic"]', '[data-restore]', '[data-delete]']) {
      control(selector).click();
    }
    await settle();
    expect([actions(), reads(), document.querySelectorAll('.modal-sm').length]).toEqual([[], 1, 0]);

    control('[data-save="recover"]').click();
    await settle();
    const box = confirmBox();
    expect([box.querySelector('h3').textContent, box.querySelector('.muted').textContent, box.querySelector('[data-answer="confirm"]').textContent]).toEqual([
      'Recover interrupted restore?',
      'Return every save folder to its state before the interrupted restore.',
      'Recover',
    ]);
    answerConfirm('confirm');
    await settle();
    await settle();
    expect(actions()).toEqual([{ slug: 'moon', platform: 'pc', action: 'recover' }]);
    expect(message()).toBe('Recovery completed.');
    expect(control('[data-save="recover"]')).toBeNull();
    expect(enabledControls()).toEqual(['Remove', 'Add save folder', 'automatic', 'Back up now', 'Restore', 'Delete']);
  });

  it('shows a failed recovery as worded and stays in recovery mode', async () => {
    scriptStore({ recoveryPending: true });
    p.standIn.fail('saves_action', 'Restore journal does not match approved save locations.');
    await open();
    await act('[data-save="recover"]', 'confirm');
    expect(message()).toBe('Restore journal does not match approved save locations.');
    expect(enabledControls()).toEqual(['Recover interrupted restore']);
  });

  // Boot opens the panel for the first game whose restore was interrupted.
  it.each([
    ['the catalogue title', 'moon', 'Moonlit Letters — Save backups'],
    ['the slug when the catalogue lacks the game', 'gone-game', 'gone-game — Save backups'],
  ])('at start, titled with %s', async (_, slug, title) => {
    scriptStore({ recoveryPending: true });
    vi.spyOn(window.location, 'reload').mockImplementation(() => {});
    p.standIn
      .answer('restore_session', true)
      .answer('os_platform', 'pc')
      .answer('load_library_session', { me: { userId: 1, name: 'A', tier: 0, source: '' }, games: [game('moon', { title: 'Moonlit Letters' })], calendar: [], offline: false, cachedAt: 0 })
      .answer('install_defaults', { installDir: '/home/ann/Games', pathSeparator: '/' })
      .answer('scan_installs', [])
      .answer('saves_recovery_pending', [{ slug, platform: 'pc' }, { slug: 'other', platform: 'pc' }]);
    const boot = await import('../src/boot.js');
    await boot.boot();
    await settle();
    expect([...document.querySelectorAll('.modal-head h3')].map((h) => h.textContent)).toEqual([title]);
    expect(p.standIn.argsOf('saves_info')).toEqual([{ slug, platform: 'pc' }]);
    expect(enabledControls()).toEqual(['Recover interrupted restore']);
  });
});
