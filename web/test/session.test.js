import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;
let session;
let reload;

beforeEach(async () => {
  p = await freshPages();
  session = await import('../src/session.js');
  reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {});
});

describe('logging out', () => {
  it.each([
    ['a log-out that works reloads', null, {}, true, 'resolved'],
    ['a failed log-out leaves the page', 'network down', {}, false, 'rejected'],
    ['a failed log-out reloads all the same when asked', 'network down', { always: true }, true, 'resolved'],
  ])('%s', async (_, failure, options, reloads, outcome) => {
    if (failure) p.standIn.fail('logout', failure);
    else p.standIn.answer('logout', null);
    const settled = await session.logOutAndReload(options).then(() => 'resolved', () => 'rejected');
    expect(settled).toBe(outcome);
    expect(p.standIn.argsOf('logout')).toHaveLength(1);
    expect(reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });
});

describe('adopting a session', () => {
  it('sets the member and the calendar before the hook, and hydrates after it', async () => {
    p.standIn.answer('install_defaults', { installDir: '/g', pathSeparator: '/' }).answer('scan_installs', []);
    const seen = [];
    await session.adoptSession(
      { me: { userId: 5 }, games: [game('a')], calendar: [{ gameSlug: 'a' }], offline: true },
      () => seen.push([p.store.isOffline(), p.calendar.cachedCalendar(), p.standIn.argsOf('scan_installs').length]),
    );
    expect(seen).toEqual([[true, [{ gameSlug: 'a' }], 0]]);
    expect(p.standIn.argsOf('scan_installs')).toEqual([{ root: '/g' }]);
    expect(p.store.catalogGame('a').slug).toBe('a');
  });
});
