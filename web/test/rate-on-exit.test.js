import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, overlaysSettled, settle } from './support/fresh-pages.js';
import { seed, unseed } from './support/seed.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;
let exit;
beforeEach(async () => {
  p = await freshPages();
  exit = await import('../src/rate-on-exit.js');
  p.store.setSession(7, false);
  p.store.setCatalog([game('tale', { title: 'Tale', version: '2.0', displayVersion: '', cover: 'https://img.test/c.png' })]);
  seed(p.store, 'tale', { record: { installPath: '/g/tale/pc', version: '1.5' } });
  p.standIn.answer('get_reviews', { summary: { avg: 0, ratingCount: 0, reviewCount: 0 }, reviews: [], mine: [], distribution: [] });
  exit.bindRateOnExit();
  await settle();
});

const exited = async (slug = 'tale', platform = 'pc') => {
  p.standIn.emit('game-exited', { slug, platform });
  await settle();
  await settle();
};
const prompt = () => document.querySelector('.rate-modal');
const reviewRequests = () => p.standIn.argsOf('get_reviews').length;

describe('shouldOfferRating', () => {
  it.each([
    [[], '1.0', true, false, true],
    [[{ version: '0.9' }], '1.0', true, false, true],
    [[{ version: '1.0' }], '1.0', true, false, false],
    [[], '1.0', false, false, false],
    [[], '1.0', true, true, false],
    [undefined, '1.0', true, false, true],
  ])('mine %j, version %s, prompt %s, skipped %s: %s', (mine, version, enabled, skipped, expected) => {
    expect(exit.shouldOfferRating(mine, version, enabled, skipped)).toBe(expected);
  });
});

describe('the prompt after a game exits', () => {
  it('offers the installed version of the platform that exited, with its own texts', async () => {
    await exited();
    expect(p.standIn.argsOf('get_reviews')).toEqual([{ slug: 'tale' }]);
    expect(prompt().querySelector('h3').textContent).toBe('Tale');
    expect(prompt().querySelector('.rate-vchip').textContent).toBe('1.5');
    expect(prompt().querySelector('.rate-dismiss').textContent).toBe('Not now');
    expect(prompt().querySelector('.rate-remove')).toBeNull();
    expect(prompt().querySelector('.rate-hero').getAttribute('style')).toContain("url('https://img.test/c.png')");
  });

  it.each([
    ['offline', () => p.store.setSession(7, true), 0],
    ['no install on the platform that exited', () => unseed(p.store, 'tale'), 0],
    ['the prompt switched off: no request at all', () => localStorage.setItem('vmq_rate_on_close', '0'), 0],
    ['this version declined before', () => localStorage.setItem('vmq_rateskip:tale@1.5', '1'), 0],
    ['a game the catalogue does not hold', () => p.store.setCatalog([]), 0],
    ['the reviews fail to load', () => p.standIn.fail('get_reviews', 'HTTP 500'), 1],
    ['already reviewed this version', () => p.standIn.answer('get_reviews', { summary: {}, reviews: [], mine: [{ version: '1.5' }] }), 1],
  ])('nothing when %s', async (_, arrange, requests) => {
    arrange();
    await exited();
    expect(prompt()).toBeNull();
    expect(reviewRequests()).toBe(requests);
  });

  it('reads the settings again when the reviews arrive', async () => {
    const held = p.standIn.hold('get_reviews');
    p.standIn.emit('game-exited', { slug: 'tale', platform: 'pc' });
    await held.arrived;
    localStorage.setItem('vmq_rate_on_close', '0');
    held.resolve({ summary: {}, reviews: [], mine: [] });
    await settle();
    expect(prompt()).toBeNull();
  });

  it('"Not now" stores the skip for that version only; a later version is offered again', async () => {
    await exited();
    prompt().querySelector('.rate-dismiss').click();
    expect(localStorage.getItem('vmq_rateskip:tale@1.5')).toBe('1');
    await overlaysSettled();
    await exited();
    expect(prompt()).toBeNull();
    expect(reviewRequests()).toBe(1);

    seed(p.store, 'tale', { record: { installPath: '/g/tale/pc', version: '2.0' } });
    await exited();
    expect(prompt().querySelector('.rate-vchip').textContent).toBe('2.0');
  });

  it('saving stores no skip', async () => {
    p.standIn.answer('submit_review', null);
    await exited();
    prompt().querySelector('[data-star="4"]').click();
    prompt().querySelector('.rate-save').click();
    await settle();
    expect(p.standIn.argsOf('submit_review')[0]).toMatchObject({ slug: 'tale', version: '1.5', rating: 4 });
    expect(localStorage.getItem('vmq_rateskip:tale@1.5')).toBeNull();
  });

  it('listens once however often boot asks', async () => {
    exit.bindRateOnExit();
    await settle();
    expect(p.standIn.listenerCount('game-exited')).toBe(1);
  });
});
