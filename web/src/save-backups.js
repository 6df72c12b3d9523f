// The save backup panel's controller, for one game on one platform: the back end's
// save store does the work; the panel (save-backups-markup.js) shows its state, read
// fresh after every action, and sends one action at a time.

import { errorText, fetchSavesInfo, openFolderDialog, savesAction } from './bridge.js';
import { focusBack } from './focus-return.js';
import { confirmDialog, openModal } from './overlays.js';
import { backupTime, savesLoadingHtml, savesPanelHtml } from './save-backups-markup.js';

const controlsOf = (panel) => panel.querySelectorAll('button, input');

// What a control does, by its data attributes: the same action on the same folder or
// backup is the same control in a redrawn panel.
const ACTION_KEYS = ['save', 'removeRoot', 'restore', 'delete'];

function twinIn(panel, control) {
  const key = ACTION_KEYS.find((name) => control.dataset[name] !== undefined);
  if (key === undefined) return null;
  return [...controlsOf(panel)].find((el) => !el.disabled && el.dataset[key] === control.dataset[key]) ?? null;
}

export function openSaveBackups(slug, platform, title) {
  openModal(`${title} — Save backups`, savesLoadingHtml());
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
    // The disabled controls, the folder chooser, a confirmation and the redraw all
    // take the focus from the control that was used: it goes back to that control
    // as drawn now, or to the dialog when the control went with its folder or backup.
    if (panel.isConnected) focusBack(() => twinIn(panel, control) ?? panel.closest('[role="dialog"]'));
  });

  refresh().catch((err) => {
    if (panel.isConnected) panel.textContent = errorText(err);
  });
}
