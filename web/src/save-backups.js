// The save backup panel of one game on one platform: its protected save folders,
// the automatic backup before updates, backups made by hand, restore, delete and
// the recovery of an interrupted restore. The back end's save store does the work;
// the panel shows its state, read fresh after every action, and sends one action
// at a time.

import { errorText, fetchSavesInfo, openFolderDialog, savesAction } from './bridge.js';
import { escapeHtml, formatSize } from './format.js';
import { confirmDialog, openModal } from './overlays.js';

const UNSUPPORTED_TEXT =
  'Android saves need game-side export support. This launcher cannot back up another app’s private saves.';

const backupTime = (backup) => new Date(backup.createdAt * 1000).toLocaleString();

function rootsHtml(roots) {
  if (roots.length === 0) return '<p>No save folders configured. Automatic protection is not active.</p>';
  const items = roots.map(
    (root, i) =>
      `<li><code>${escapeHtml(root)}</code> <button type="button" class="btn-ghost btn-sm" data-remove-root="${i}">Remove</button></li>`,
  );
  return `<ul class="save-roots">${items.join('')}</ul>`;
}

function backupRowHtml(backup) {
  const id = escapeHtml(backup.id);
  return (
    '<div class="backup-row">' +
    `<div><b>${escapeHtml(backupTime(backup))}</b><br><span class="muted">v${escapeHtml(backup.version)} · ${escapeHtml(backup.kind)} · ${formatSize(backup.bytes)}</span></div>` +
    '<div class="backup-actions">' +
    `<button type="button" class="btn-ghost btn-sm" data-restore="${id}">Restore</button>` +
    `<button type="button" class="btn-ghost btn-sm" data-delete="${id}">Delete</button>` +
    '</div></div>'
  );
}

export function savesPanelHtml(info) {
  if (!info.supported) return `<p>${UNSUPPORTED_TEXT}</p>`;
  const parts = [];
  if (info.recoveryPending) {
    parts.push(
      '<p class="dl-error">A restore was interrupted. Recover before playing or updating this game.</p>',
      '<button type="button" class="btn-primary" data-save="recover">Recover interrupted restore</button>',
    );
  }
  const total = info.backups.reduce((sum, backup) => sum + backup.bytes, 0);
  parts.push(
    '<h4>Protected save folders</h4>',
    '<p class="muted">Choose every folder this game uses for saves, including its profile save folder. Only the locations listed here are protected. Close any copy of the game opened outside the launcher first.</p>',
    rootsHtml(info.roots),
    '<div class="backup-actions">' +
      '<button type="button" class="btn-ghost btn-sm" data-save="add">Add save folder</button>' +
      `<label><input type="checkbox" data-save="automatic"${info.automatic ? ' checked' : ''}> Back up before updates</label>` +
      `<button type="button" class="btn-primary btn-sm" data-save="backup"${info.roots.length === 0 ? ' disabled' : ''}>Back up now</button>` +
      '</div>',
    `<h4>Backups · ${formatSize(total)}</h4>`,
    '<p class="muted">Latest five automatic backups are kept. Manual and pre-restore backups stay until you delete them. Empty folders contain no saves to protect.</p>',
    info.backups.length > 0 ? info.backups.map(backupRowHtml).join('') : '<p class="muted">No backups yet.</p>',
    '<p class="backup-message" role="status"></p>',
  );
  return parts.join('');
}

const controlsOf = (panel) => panel.querySelectorAll('button, input');

export function openSaveBackups(slug, platform, title) {
  openModal(`${title} — Save backups`, '<div class="backup-panel">Loading backups…</div>');
  const panels = document.querySelectorAll('.backup-panel');
  const panel = panels[panels.length - 1];
  let info = null;
  let busy = false;

  async function refresh() {
    info = await fetchSavesInfo(slug, platform);
    if (!panel.isConnected) return;
    panel.innerHTML = savesPanelHtml(info);
    if (!info.recoveryPending) return;
    for (const control of controlsOf(panel)) control.disabled = control.dataset.save !== 'recover';
  }

  // `kind`: 'success' or 'error' colour the line; a message under way has neither.
  function showMessage(text, kind = '') {
    let line = panel.querySelector('.backup-message');
    if (!line) {
      line = document.createElement('p');
      line.className = 'backup-message';
      panel.appendChild(line);
    }
    line.textContent = text;
    line.classList.toggle('is-success', kind === 'success');
    line.classList.toggle('is-error', kind === 'error');
  }

  const send = (action, extra) => savesAction(slug, platform, action, extra);

  // Runs the action of one control; answers the message of its success, or '' when
  // nothing was sent or the action has none.
  async function act(control) {
    const { save, removeRoot, restore, delete: deleteId } = control.dataset;
    if (save === 'add') {
      const folder = await openFolderDialog({ directory: true, title: `Select a save folder for ${title}` });
      if (folder === null || folder === undefined) return '';
      await send('roots', { roots: [...info.roots, folder] });
      return '';
    }
    if (removeRoot !== undefined) {
      await send('roots', { roots: info.roots.filter((_, i) => i !== Number(removeRoot)) });
      return '';
    }
    if (save === 'automatic') {
      await send('automatic', { enabled: control.checked });
      return '';
    }
    if (restore !== undefined) {
      const backup = info.backups.find((b) => b.id === restore);
      const when = backup ? backupTime(backup) : '';
      const ok = await confirmDialog(
        'Restore saved progress?',
        `Replace current saves with the ${when} backup (v${backup?.version ?? ''})? Current saves will be backed up first.`,
        { confirmLabel: 'Restore' },
      );
      if (!ok) return '';
      await send('restore', { backupId: restore });
      return 'Saves restored.';
    }
    if (deleteId !== undefined) {
      const ok = await confirmDialog('Delete this backup?', 'This removes only the selected backup, not your current saves.', {
        confirmLabel: 'Delete',
        danger: true,
      });
      if (!ok) return '';
      await send('delete', { backupId: deleteId });
      return '';
    }
    if (save === 'recover') {
      const ok = await confirmDialog(
        'Recover interrupted restore?',
        'Return every save folder to its state before the interrupted restore.',
        { confirmLabel: 'Recover' },
      );
      if (!ok) return '';
      await send('recover');
      return 'Recovery completed.';
    }
    if (save === 'backup') {
      showMessage('Backing up saves…');
      await send('backup');
      return 'Backup created and verified.';
    }
    return '';
  }

  panel.addEventListener('click', async (event) => {
    const control = event.target.closest('button, input');
    if (!control || !panel.contains(control) || busy || control.disabled || info === null) return;
    busy = true;
    for (const el of controlsOf(panel)) el.disabled = true;
    let message = '';
    let failed = false;
    try {
      message = await act(control);
    } catch (err) {
      message = errorText(err);
      failed = true;
    }
    try {
      await refresh();
    } catch (err) {
      message = message ? `${message} ${errorText(err)}` : errorText(err);
      failed = true;
    }
    busy = false;
    if (message) showMessage(message, failed ? 'error' : 'success');
  });

  refresh().catch((err) => {
    if (panel.isConnected) panel.textContent = errorText(err);
  });
}
