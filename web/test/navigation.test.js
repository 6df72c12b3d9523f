import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';
import { seed, unseed } from './support/seed.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

const me = { userId: 7, name: 'Ann <Admin>', tier: 4, source: '' };
const pcGames = [game('a'), game('b', { unlocked: false, requiredTier: 9 })];
const session = (games, fields = {}) => ({ me, games, calendar: [], offline: false, cachedAt: 0, ...fields });

let p;
let root;
let drawn;
let reload;

// Starts the controller the way boot does, with recording views for every id.
async function start({ offline = false, games = pcGames } = {}) {
  p = await freshPages();
  root = document.getElementById('app');
  drawn = [];
  for (const id of ['home', 'library', 'browse', 'calendar', 'sprites', 'updates', 'downloads', 'settings']) {
    p.views.viewDrawers.set(id, (...args) => {
      drawn.push({ id, args });
      args[0].textContent = id;
    });
  }
  reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {});
  p.store.setPlatform('pc');
  p.store.setSession(me.userId, offline);
  p.store.setCatalog(games);
  return p.navigation.startNavigation(root, me, games, 'pc');
}

const text = (selector) => root.querySelector(selector)?.textContent ?? null;
const active = () => [...root.querySelectorAll('.nav-item.active')].map((el) => el.dataset.nav);
const lastDrawn = () => drawn[drawn.length - 1];
const notices = () => [...document.querySelectorAll('.modal')].map((m) => m.textContent.replace('✕', ' | '));
// A reconnection keeps its busy state for 600 ms at least; this waits until it ends.
const retryShown = () =>
  vi.waitFor(() => {
    if (root.querySelector('#refresh-btn').disabled) throw new Error('still retrying');
  });

describe('the shell', () => {
  beforeEach(() => start());

  it('lists the navigation in its groups and opens home with the catalogue', () => {
    expect([...root.querySelectorAll('.nav-group-label, .nav-label')].map((el) => el.textContent)).toEqual([
      'Browse', 'Home', 'Library', 'Browse all', 'Calendar', 'Sprites', 'Manage', 'Updates', 'Downloads', 'Settings',
    ]);
    expect(text('#tier-chip')).toBe('$5 tier');
    expect(text('#m-tier')).toBe('$5 tier');
    expect(text('.account-name')).toBe('Ann <Admin>');
    expect(root.querySelector('.account-name').title).toBe('Ann <Admin>');
    expect(drawn).toHaveLength(1);
    const [ma, games, account, ctx] = lastDrawn().args;
    expect([lastDrawn().id, ma, games, account, ctx.osFamily]).toEqual(['home', root.querySelector('#ma'), pcGames, me, 'pc']);
    expect(active()).toEqual(['home']);
  });

  it.each([
    ['library', 'library', 4, ['library']],
    ['calendar', 'calendar', 1, ['calendar']],
    ['sprites', 'sprites', 3, ['sprites']],
    ['updates', 'updates', 2, ['updates']],
    ['settings', 'settings', 2, ['settings']],
    ['no-such-view', 'home', 4, []],
  ])('opens %s: draws %s with %i arguments, marks %j', (id, drawnId, argCount, marked) => {
    root.querySelector('[data-nav="home"]').click();
    p.shell.navigateTo(id);
    expect(lastDrawn().id).toBe(drawnId);
    expect(lastDrawn().args).toHaveLength(argCount);
    expect(active()).toEqual(marked);
  });

  it('passes the view its own arguments', () => {
    p.shell.navigateTo('sprites');
    expect(lastDrawn().args.slice(1)).toEqual([pcGames, 'pc']);
    p.shell.navigateTo('settings');
    expect(lastDrawn().args[1]).toBe(me);
  });

  it('runs the view clean-ups before the next view and empties the main area for a view not built', () => {
    const cleanup = vi.fn();
    p.viewLife.onViewCleanup(cleanup);
    p.views.viewDrawers.delete('downloads');
    root.querySelector('[data-nav="downloads"]').click();
    expect(cleanup).toHaveBeenCalledTimes(1);
    expect(root.querySelector('#ma').childNodes).toHaveLength(0);
    expect(active()).toEqual(['downloads']);
  });

  it.each([
    [0, true, ''],
    [1, false, '🔒 1 game locked — upgrade →'],
    [3, false, '🔒 3 games locked — upgrade →'],
  ])('upgrade hint for %i locked games', (count, hidden, hint) => {
    p.shell.setLockedHint(root, count);
    for (const id of ['#upgrade-btn', '#m-upgrade']) {
      expect(root.querySelector(id).hidden).toBe(hidden);
      expect(text(id)).toBe(hint);
    }
  });

  it('starts with the hint for the locked games of the list', () => {
    expect(text('#upgrade-btn')).toBe('🔒 1 game locked — upgrade →');
  });

  it('keeps both badges on the store: hidden at 0, the count otherwise', () => {
    const badge = (id) => root.querySelector(`#nav-badge-${id}`);
    expect([badge('updates').hidden, badge('downloads').hidden]).toEqual([true, true]);
    seed(p.store, 'a', { record: { installPath: '/g/a/pc', version: '0.9' } });
    seed(p.store, 'b', { installing: true });
    p.store.emit();
    expect([badge('updates').hidden, badge('updates').textContent]).toEqual([false, '1']);
    expect([badge('downloads').hidden, badge('downloads').textContent]).toEqual([false, '1']);
    unseed(p.store, 'b');
    p.store.emit();
    expect([badge('downloads').hidden, badge('downloads').textContent]).toEqual([true, '']);
  });

  it('sends the member to the upgrade page and logs out into a reload', async () => {
    root.querySelector('#upgrade-btn').click();
    p.standIn.answer('logout', null);
    root.querySelector('#logout-btn').click();
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://velmora.quenwick.com/#download-hub' }]);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('stays where it is when logging out fails', async () => {
    p.standIn.fail('logout', 'Could not delete the token');
    root.querySelector('#logout-btn').click();
    await settle();
    expect(reload).not.toHaveBeenCalled();
    expect(notices()).toEqual([]);
  });
});

describe('upgradeUrl', () => {
  it.each([
    ['patreon', 'https://www.patreon.com/velmora'],
    ['subscribestar', 'https://subscribestar.adult/velmora'],
    ['Patreon', 'https://velmora.quenwick.com/#download-hub'],
    ['', 'https://velmora.quenwick.com/#download-hub'],
    [undefined, 'https://velmora.quenwick.com/#download-hub'],
    ['gumroad', 'https://velmora.quenwick.com/#download-hub'],
  ])('%j -> %s', async (source, url) => {
    const { upgradeUrl } = await import('../src/upgrade-url.js');
    expect(upgradeUrl(source)).toBe(url);
  });
});

describe('Refresh', () => {
  const refresh = () => root.querySelector('#refresh-btn').click();
  const fresher = [game('c')];

  it('shows its work on both buttons and takes no second press until the answer', async () => {
    await start();
    const held = p.standIn.hold('load_library_session');
    refresh();
    await held.arrived;
    const buttons = () => ['#refresh-btn', '#m-refresh'].map((id) => root.querySelector(id));
    expect(buttons().map((b) => [b.disabled, b.getAttribute('aria-busy')])).toEqual([
      [true, 'true'],
      [true, 'true'],
    ]);
    expect(text('#refresh-btn')).toBe('↻ Refreshing…');
    refresh();
    root.querySelector('#m-refresh').click();
    await settle();
    expect(p.standIn.argsOf('load_library_session')).toHaveLength(1);
    held.resolve(session(fresher, { me: { ...me, tier: 9 } }));
    await retryShown();
    expect(buttons().map((b) => [b.disabled, b.getAttribute('aria-busy')])).toEqual([
      [false, 'false'],
      [false, 'false'],
    ]);
    expect(text('#refresh-btn')).toBe('↻ Refresh');
    expect(lastDrawn().args[1]).toEqual(fresher);
    expect(text('#tier-chip')).toBe('$10 tier');
  });

  it('drops an answer that comes after the platform changed', async () => {
    await start();
    const held = p.standIn.hold('load_library_session');
    refresh();
    await held.arrived;
    p.standIn.answer('load_library_session', ({ platform }) => session([game(`on-${platform}`)]));
    await drawn.at(-1).args[3].selectPlatform('mac');
    held.resolve(session([game('late')]));
    await settle();
    expect(drawn).toHaveLength(1);
    expect(p.store.getPlatform()).toBe('mac');
    expect([...p.store.catalog.keys()]).toEqual(['on-mac']);
  });

  it('redraws the view a game page came from', async () => {
    await start();
    root.querySelector('[data-nav="library"]').click();
    p.viewLife.leaveView();
    p.shell.setActiveNav('');
    p.standIn.answer('load_library_session', session(fresher));
    refresh();
    await settle();
    expect(lastDrawn().id).toBe('library');
    expect(active()).toEqual(['library']);
  });

  it('shows a failure as "Could not reconnect" and draws the view again, keeping its state', async () => {
    await start({ offline: true });
    p.standIn.fail('load_library_session', 'HTTP 401 Unauthorized');
    refresh();
    await settle();
    expect(notices()).toEqual(['Could not reconnect | HTTP 401 Unauthorized']);
    expect(drawn.map((d) => d.id)).toEqual(['home', 'home']);
    expect(root.querySelector('#offline-banner')).not.toBeNull();
    expect(reload).not.toHaveBeenCalled();
  });

  it('drops a failure that a platform switch overtook', async () => {
    await start();
    const first = p.standIn.hold('load_library_session');
    refresh();
    await first.arrived;
    p.standIn.answer('load_library_session', ({ platform }) => session([game(`on-${platform}`)]));
    await drawn.at(-1).args[3].selectPlatform('mac');
    first.reject('timed out');
    await settle();
    expect(notices()).toEqual([]);
    expect(p.store.getPlatform()).toBe('mac');
  });

  it('moves from the offline banner back online', async () => {
    await start({ offline: true });
    expect(document.body.classList.contains('is-offline')).toBe(true);
    expect(text('#offline-banner')).toBe('Offline · Installed games whose files are whole can be played; installs and updates wait for the connectionRetry connection');
    p.standIn.answer('load_library_session', session(fresher));
    root.querySelector('#offline-banner button').click();
    await settle();
    expect(document.body.classList.contains('is-offline')).toBe(false);
    expect(root.querySelector('#offline-banner')).toBeNull();
  });

  it('"Retry connection" shows its work, then says when the launcher is still offline', async () => {
    await start({ offline: true });
    const held = p.standIn.hold('load_library_session');
    root.querySelector('#offline-banner button').click();
    await held.arrived;
    const button = root.querySelector('#offline-banner button');
    expect([button.textContent, button.disabled, button.getAttribute('aria-busy')]).toEqual(['Retrying…', true, 'true']);
    held.resolve(session(fresher, { offline: true }));
    await retryShown();
    const again = root.querySelector('#offline-banner button');
    expect([again.textContent, again.disabled]).toEqual(['Retry connection', false]);
    expect(text('#offline-banner .offline-note')).toBe('Still offline: the site could not be reached.');
  });

  // A site that is down answers at once from the saved library: the attempt is still
  // seen (its busy state for 600 ms), and the sentence leaves and comes back in the
  // banner's one live region, so that it is shown and announced again.
  it('"Retry connection" against a site that is down shows its work for a moment, then says the result again', async () => {
    await start({ offline: true });
    p.standIn.answer('load_library_session', session(fresher, { offline: true }));
    const banner = root.querySelector('#offline-banner');
    const button = () => root.querySelector('#offline-banner button');
    const note = () => root.querySelector('#offline-banner .offline-note');
    const written = [];
    new MutationObserver(() => written.push(note()?.textContent)).observe(banner, { subtree: true, childList: true, characterData: true });
    vi.useFakeTimers();
    try {
      for (const attempt of [1, 2]) {
        button().click();
        await vi.advanceTimersByTimeAsync(300);
        expect(p.standIn.argsOf('load_library_session')).toHaveLength(attempt);
        expect([button().textContent, button().disabled, button().getAttribute('aria-busy')]).toEqual(['Retrying…', true, 'true']);
        expect(note().textContent).toBe('');
        await vi.advanceTimersByTimeAsync(299);
        expect(button().disabled).toBe(true);
        await vi.advanceTimersByTimeAsync(1);
        expect([button().textContent, button().disabled, button().getAttribute('aria-busy')]).toEqual(['Retry connection', false, 'false']);
        expect(note().textContent).toBe('Still offline: the site could not be reached.');
      }
    } finally {
      vi.useRealTimers();
    }
    expect(root.querySelector('#offline-banner')).toBe(banner);
    expect(note().getAttribute('role')).toBe('status');
    expect(written.filter((t, i) => t !== written[i - 1])).toEqual([
      '', 'Still offline: the site could not be reached.', '', 'Still offline: the site could not be reached.',
    ]);
  });

  it('drops "Still offline" as soon as the site answers, a failure included', async () => {
    await start({ offline: true });
    p.standIn.answer('load_library_session', session(fresher, { offline: true }));
    root.querySelector('#offline-banner button').click();
    await settle();
    await retryShown();
    expect(text('#offline-banner .offline-note')).toBe('Still offline: the site could not be reached.');
    p.standIn.fail('load_library_session', 'HTTP status client error (401 Unauthorized) for url (http://s.test/wp-json/vmq-launcher/v1/me)');
    root.querySelector('#offline-banner button').click();
    await settle();
    expect(document.querySelector('.modal h3').textContent).toBe('Could not reconnect');
    expect(root.querySelector('#offline-banner')).not.toBeNull();
    expect(text('#offline-banner .offline-note')).toBe('');
    await retryShown();
    expect(text('#offline-banner .offline-note')).toBe('');
  });

  it('gives the retry button back when the reconnection fails', async () => {
    await start({ offline: true });
    p.standIn.fail('load_library_session', 'Connection unavailable and no saved library for this platform. Connect once, then try again.');
    root.querySelector('#offline-banner button').click();
    await retryShown();
    const button = root.querySelector('#offline-banner button');
    expect([button.textContent, button.disabled]).toEqual(['Retry connection', false]);
    expect(text('#offline-banner .offline-note')).toBe('');
  });

  // A site client's failure text reads as a sentence first, with the exact text beneath;
  // an ended session offers to log in again, which logs out and reloads into pairing.
  it.each([
    ['HTTP status server error (500 Internal Server Error) for url (http://s.test/wp-json/vmq-launcher/v1/library?platform=pc)',
      "The site is having trouble right now. Please try again in a few minutes.", false],
    ['error sending request for url (http://s.test/wp-json/vmq-launcher/v1/me)',
      "You seem to be offline, or the site can't be reached. Check your connection and try again.", false],
    ['HTTP status client error (401 Unauthorized) for url (http://s.test/wp-json/vmq-launcher/v1/me)',
      'Your session has ended. Log in again to keep using your account here.', true],
  ])('tells "%s" as a member reads it', async (failure, sentence, login) => {
    await start();
    p.standIn.fail('load_library_session', failure);
    refresh();
    await settle();
    const notice = document.querySelector('.modal');
    expect(notice.querySelector('h3').textContent).toBe('Could not reconnect');
    expect(notice.querySelector('.failure-summary').textContent).toBe(sentence);
    expect(notice.querySelector('.failure-detail').textContent).toBe(failure);
    const button = notice.querySelector('.failure-login');
    expect(Boolean(button)).toBe(login);
    if (!login) return;
    button.click();
    await settle();
    expect(p.standIn.calls.map((c) => c.cmd)).toContain('logout');
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('is dropped by a log-out that started after it', async () => {
    await start();
    const held = p.standIn.hold('load_library_session');
    refresh();
    await held.arrived;
    p.standIn.fail('logout', 'keyring locked');
    root.querySelector('#logout-btn').click();
    held.resolve(session(fresher));
    await settle();
    expect(drawn).toHaveLength(1);
  });
});

describe('selectPlatform', () => {
  const macGames = [game('m1'), game('m2', { unlocked: false }), game('m3', { unlocked: false })];

  it('answers the shown platform without a call and leaves a running Refresh in charge', async () => {
    const nav = await start();
    const held = p.standIn.hold('load_library_session');
    root.querySelector('#refresh-btn').click();
    await held.arrived;
    await expect(nav.ctx.selectPlatform('pc')).resolves.toBe(pcGames);
    held.resolve(session([game('c')]));
    await settle();
    expect(p.standIn.argsOf('load_library_session')).toHaveLength(1);
    expect(drawn).toHaveLength(2);
  });

  it('loads a platform once, then switches back and forth without calls', async () => {
    const nav = await start();
    p.standIn.answer('load_library_session', session(macGames, { offline: true }));
    await expect(nav.ctx.selectPlatform('mac')).resolves.toEqual(macGames);
    expect([p.store.getPlatform(), p.store.isOffline()]).toEqual(['mac', true]);
    expect(text('#upgrade-btn')).toBe('🔒 2 games locked — upgrade →');
    expect(root.querySelector('#offline-banner')).not.toBeNull();
    await expect(nav.ctx.selectPlatform('pc')).resolves.toBe(pcGames);
    await expect(nav.ctx.selectPlatform('mac')).resolves.toEqual(macGames);
    expect(p.standIn.argsOf('load_library_session')).toEqual([{ platform: 'mac' }]);
    expect(p.store.isOffline()).toBe(true);
    expect(drawn).toHaveLength(1);
  });

  it('fails with the text and keeps the platform', async () => {
    const nav = await start();
    p.standIn.fail('load_library_session', 'Connection unavailable and no saved library for this platform. Connect once, then try again.');
    await expect(nav.ctx.selectPlatform('android')).rejects.toBe(
      'Connection unavailable and no saved library for this platform. Connect once, then try again.',
    );
    expect(p.store.getPlatform()).toBe('pc');
  });

  it('reloads when the other platform answers for another account', async () => {
    const nav = await start();
    p.standIn.answer('load_library_session', session(macGames, { me: { ...me, userId: 8 } }));
    await expect(nav.ctx.selectPlatform('mac')).resolves.toEqual([]);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(p.store.getPlatform()).toBe('pc');
  });
});
