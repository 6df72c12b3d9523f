// The application shell: the sidebar (a top and a bottom bar in narrow windows)
// with the navigation, the tier chip, refresh, the upgrade hint and the account
// row, around the main area into which one view draws at a time.

import { priceLabel } from './format.js';
import { html } from './html.js';
import { icons } from './icons.js';
import mascotUrl from './mascot.png';

// The navigation entries in sidebar order; `data-nav` of each item is its id.
export const NAV_ENTRIES = [
  { id: 'home', label: 'Home', group: 'Browse', icon: icons.home },
  { id: 'library', label: 'Library', group: 'Browse', icon: icons.gamepad },
  { id: 'browse', label: 'Browse all', group: 'Browse', icon: icons.grid },
  { id: 'calendar', label: 'Calendar', group: 'Browse', icon: icons.calendar },
  { id: 'sprites', label: 'Sprites', group: 'Browse', icon: icons.smile },
  { id: 'updates', label: 'Updates', group: 'Manage', icon: icons.updates },
  { id: 'downloads', label: 'Downloads', group: 'Manage', icon: icons.downloads },
  { id: 'settings', label: 'Settings', group: 'Manage', icon: icons.sliders },
];

const BADGES = { updates: 'nav-badge-updates', downloads: 'nav-badge-downloads' };

// The current shell's setActive and onNavigate, for views that are not handed the shell.
let forwardActive = null;
let forwardNavigate = null;

const tierText = (me) => `${priceLabel(me.tier)} tier`;

function navListHtml() {
  let group = null;
  return NAV_ENTRIES.map((entry) => {
    const heading = entry.group !== group ? html`<div class="nav-group-label">${entry.group}</div>` : '';
    group = entry.group;
    const badge = BADGES[entry.id] ? html`<span class="nav-badge" id="${BADGES[entry.id]}" hidden></span>` : '';
    return html`${heading}<button type="button" class="nav-item" data-nav="${entry.id}"><span class="nav-icon">${entry.icon}</span><span class="nav-label">${entry.label}</span>${badge}</button>`;
  });
}

function shellHtml(me) {
  const name = me.name ?? '';
  return html`<div class="app-shell">
  <header id="mtb" class="mobile-topbar">
    <img class="mobile-topbar-logo" src="${mascotUrl}" alt="Velmora">
    <span id="m-tier" class="tier-chip">${tierText(me)}</span>
    <button type="button" id="m-upgrade" class="upsell-hint mobile-upsell" hidden></button>
    <button type="button" id="m-refresh" class="btn-ghost btn-sm refresh-btn" aria-label="Refresh">↻</button>
  </header>
  <nav id="sb" class="sidebar">
    <div class="sidebar-brand">
      <img class="sidebar-logo-img" src="${mascotUrl}" alt="Velmora">
      <div class="sidebar-brand-text"><span class="sidebar-brand-name">Velmora</span><span class="sidebar-brand-sub">Launcher</span></div>
    </div>
    <div class="sidebar-nav">${navListHtml()}</div>
    <div class="sidebar-footer">
      <div class="tier-row">
        <span id="tier-chip" class="tier-chip">${tierText(me)}</span>
        <button type="button" id="refresh-btn" class="btn-ghost btn-sm refresh-btn">↻ Refresh</button>
      </div>
      <button type="button" id="upgrade-btn" class="upsell-hint" hidden></button>
      <div class="account-row">
        <span class="account-name" title="${name}">${name}</span>
        <button type="button" id="logout-btn" class="btn-ghost btn-sm">Log out</button>
      </div>
    </div>
  </nav>
  <main id="ma" class="main-area"></main>
</div>`;
}

// Replaces the root's content with the shell and answers its handle.
export function renderShell(root, me, callbacks) {
  root.innerHTML = shellHtml(me);
  const find = (id) => root.querySelector(`#${id}`);
  const items = [...root.querySelectorAll('.nav-item')];
  for (const item of items) item.addEventListener('click', () => callbacks.onNavigate(item.dataset.nav));
  find('refresh-btn').addEventListener('click', () => callbacks.onRefresh());
  find('m-refresh').addEventListener('click', () => callbacks.onRefresh());
  find('logout-btn').addEventListener('click', () => callbacks.onLogout());
  find('upgrade-btn').addEventListener('click', () => callbacks.onUpgrade());
  find('m-upgrade').addEventListener('click', () => callbacks.onUpgrade());

  const setBadge = (badge, count) => {
    badge.hidden = !(count > 0);
    badge.textContent = count > 0 ? String(count) : '';
  };
  const updatesBadge = find(BADGES.updates);
  const downloadsBadge = find(BADGES.downloads);
  const tierChips = [find('tier-chip'), find('m-tier')];
  const sidebarRefresh = find('refresh-btn');
  const refreshButtons = [sidebarRefresh, find('m-refresh')];
  const handle = {
    ma: find('ma'),
    setActive(id) {
      for (const item of items) item.classList.toggle('active', item.dataset.nav === id);
    },
    setUpdates: (count) => setBadge(updatesBadge, count),
    setDownloads: (count) => setBadge(downloadsBadge, count),
    // While a Refresh runs, both refresh buttons say so and take no second press.
    setRefreshing(on) {
      for (const button of refreshButtons) {
        button.disabled = on;
        button.setAttribute('aria-busy', String(on));
      }
      sidebarRefresh.textContent = on ? '↻ Refreshing…' : '↻ Refresh';
    },
    setTier(account) {
      for (const chip of tierChips) chip.textContent = tierText(account);
    },
  };
  forwardActive = handle.setActive;
  forwardNavigate = callbacks.onNavigate;
  return handle;
}

// The offline banner's content. Its note says how the last reconnection ended; it
// is a live region that stays for the banner's life, so a sentence written into it
// again is announced again.
export function offlineBannerHtml() {
  return html`<span>Offline · Installed games whose files are whole can be played; installs and updates wait for the connection</span><span class="offline-note" role="status"></span><button type="button" class="btn-ghost btn-sm">Retry connection</button>`;
}

// The upgrade hint on both upgrade buttons: how many games of the list are locked.
export function setLockedHint(root, count) {
  for (const id of ['upgrade-btn', 'm-upgrade']) {
    const button = root.querySelector(`#${id}`);
    if (!button) continue;
    button.hidden = count <= 0;
    button.textContent = count > 0 ? `🔒 ${count} game${count === 1 ? '' : 's'} locked — upgrade →` : '';
  }
}

export function setActiveNav(id) {
  forwardActive?.(id);
}

export function navigateTo(id) {
  forwardNavigate?.(id);
}
