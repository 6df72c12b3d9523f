// The save backup panel's markup for the save store's state of one game on one
// platform: its protected save folders, the automatic backup before updates, the
// backups with restore and delete, and the recovery of an interrupted restore.

import { formatSize } from './format.js';
import { html } from './html.js';

const UNSUPPORTED_TEXT =
  'Android saves need game-side export support. This launcher cannot back up another app’s private saves.';

export const backupTime = (backup) => new Date(backup.createdAt * 1000).toLocaleString();

function rootsHtml(roots) {
  if (roots.length === 0) return html`<p>No save folders configured. Automatic protection is not active.</p>`;
  const items = roots.map(
    (root, i) => html`<li><code>${root}</code> <button type="button" class="btn-ghost btn-sm" data-remove-root="${i}">Remove</button></li>`,
  );
  return html`<ul class="save-roots">${items}</ul>`;
}

function backupRowHtml(backup) {
  return html`<div class="backup-row"><div><b>${backupTime(backup)}</b><br><span class="muted">v${backup.version} · ${backup.kind} · ${formatSize(backup.bytes)}</span></div><div class="backup-actions"><button type="button" class="btn-ghost btn-sm" data-restore="${backup.id}">Restore</button><button type="button" class="btn-ghost btn-sm" data-delete="${backup.id}">Delete</button></div></div>`;
}

// The panel while the first answer is on its way.
export const savesLoadingHtml = () => html`<div class="backup-panel">Loading backups…</div>`;

export function savesPanelHtml(info) {
  if (!info.supported) return html`<p>${UNSUPPORTED_TEXT}</p>`;
  const recovery = info.recoveryPending
    ? html`<p class="dl-error">A restore was interrupted. Recover before playing or updating this game.</p><button type="button" class="btn-primary" data-save="recover">Recover interrupted restore</button>`
    : '';
  const total = info.backups.reduce((sum, backup) => sum + backup.bytes, 0);
  const backups = info.backups.length > 0 ? info.backups.map(backupRowHtml) : html`<p class="muted">No backups yet.</p>`;
  return html`${recovery}<h4>Protected save folders</h4><p class="muted">Choose every folder this game uses for saves, including its profile save folder. Only the locations listed here are protected. Close any copy of the game opened outside the launcher first.</p>${rootsHtml(info.roots)}<div class="backup-actions"><button type="button" class="btn-ghost btn-sm" data-save="add">Add save folder</button><label><input type="checkbox" data-save="automatic"${info.automatic ? ' checked' : ''}> Back up before updates</label><button type="button" class="btn-primary btn-sm" data-save="backup"${info.roots.length === 0 ? ' disabled' : ''}>Back up now</button></div><h4>Backups · ${formatSize(total)}</h4><p class="muted">Latest five automatic backups are kept. Manual and pre-restore backups stay until you delete them. Empty folders contain no saves to protect.</p>${backups}<p class="backup-message" role="status"></p>`;
}
