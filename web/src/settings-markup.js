// The "Settings" view's markup: the default install folder, the scan for games
// already on disk, the account with log-out, the launcher's update check, the rate
// prompt and spoiler switches, the cache reset and the launcher's version.

import { priceLabel } from './format.js';
import { html } from './html.js';
import { tabViewHtml } from './tab-view.js';

const section = (heading, rows) => html`<div class="settings-section"><h3>${heading}</h3>${rows}</div>`;
const row = (content, control = '') => html`<div class="settings-row">${content}${control}</div>`;
const smallButton = (id, label, extra = '') => html`<button type="button" id="${id}" class="btn-ghost btn-sm${extra}">${label}</button>`;
const toggle = (id, checked, label) =>
  html`<label class="settings-check"><input type="checkbox" id="${id}"${checked ? ' checked' : ''}> ${label}</label>`;
const muted = (text) => html`<span class="muted">${text}</span>`;

// settings: {me, offline, installDir, autoUpdate, ratePrompt, hideSpoilers}.
export function settingsHtml(settings) {
  const { me } = settings;
  const checkButton = settings.offline
    ? html`<button type="button" id="check-update-btn" class="btn-ghost btn-sm" disabled>Reconnect to check</button>`
    : smallButton('check-update-btn', 'Check now');
  return tabViewHtml('Settings', 'Launcher preferences, library tools, and your account.', [
    section(
      'Default install location',
      row(html`<span class="install-path" id="install-dir">${settings.installDir}</span>`, smallButton('change-dir-btn', 'Change')),
    ),
    section('Library', row(muted('Scan your install folder for games already on disk.'), smallButton('scan-btn', 'Scan for installed games'))),
    section('Account', [
      row(html`<span>${me.name ?? ''}</span>`, html`<span class="tier-chip">${priceLabel(me.tier)} tier</span>`),
      row(muted('Sign out of this device.'), smallButton('settings-logout-btn', 'Log out', ' btn-danger')),
    ]),
    section('Auto-update', row(toggle('autoupdate-toggle', settings.autoUpdate, 'Check for updates on launch'), checkButton)),
    section('Reviews', row(toggle('rate-on-close-toggle', settings.ratePrompt, 'Ask me to rate games when I close them'))),
    section('Spoilers', row(toggle('spoilers-toggle', settings.hideSpoilers, 'Hide all images (blur covers, banners and screenshots)'))),
    section('Clear cache', row(muted('Resets launcher-tracked state. Does not delete game files.'), smallButton('clear-cache-btn', 'Clear cache'))),
    section('About', row(muted('Velmora Launcher'), html`<span id="app-version">v…</span>`)),
  ]);
}
