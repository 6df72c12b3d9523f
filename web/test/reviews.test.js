import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages, game, settle } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;
let section;
let modal;
beforeEach(async () => {
  p = await freshPages();
  section = await import('../src/reviews-section.js');
  modal = await import('../src/rate-modal.js');
  p.store.setSession(7, false);
});
afterEach(() => vi.useRealTimers());

const review = (fields = {}) => ({
  author: 'mira',
  rating: 4,
  reviewText: 'Nice',
  gameVersion: '1.0',
  perspective: 'All Perspectives',
  createdAt: 0,
  ...fields,
});

const doc = (fields = {}) => ({
  summary: { avg: 3.7, ratingCount: 3, reviewCount: 2 },
  reviews: [],
  mine: [],
  distribution: [0, 0, 1, 1, 1],
  ...fields,
});

const g = game('tale', { title: 'Tale', version: '2.0', displayVersion: 'Chapter 2', banner: 'https://img.test/b.png' });

function draw(d, { filters = section.newReviewFilters(), installed = '', failed = false } = {}) {
  const root = document.createElement('div');
  document.body.appendChild(root);
  const redraw = () => {
    root.innerHTML = section.reviewsHtml(d, g, filters, installed, failed);
  };
  const afterSave = vi.fn();
  const controls = section.reviewsControls(g, () => ({ doc: d, filters, installedVersion: installed }), redraw, afterSave);
  root.addEventListener('click', controls.onClick);
  root.addEventListener('change', controls.onChange, true);
  redraw();
  return { root, filters, afterSave };
}

const texts = (root, selector) => [...root.querySelectorAll(selector)].map((el) => el.textContent);

describe('the reviews section', () => {
  it.each([
    ['loading', null, false, false, 'ReviewsLoading reviews…'],
    ['a load that gave up', null, false, true, "ReviewsCouldn't load reviews."],
    ['offline, whatever the document', doc(), true, false, 'ReviewsReconnect to read or write reviews.'],
  ])('%s', (_, d, offline, failed, text) => {
    p.store.setSession(7, offline);
    const { root } = draw(d, { failed });
    expect(root.textContent).toBe(text);
    expect(root.querySelector('.rev-rate')).toBeNull();
  });

  it('shows the score, the distribution and the count of all reviews', () => {
    const { root } = draw(doc({ reviews: [review()], distribution: [1, 0, 0, 3] }));
    expect(root.querySelector('.ov-num').textContent).toBe('3.7/5');
    expect(root.querySelector('.ov-score .stars').getAttribute('aria-label')).toBe('3.7 out of 5');
    expect(root.querySelector('.ov-count').textContent).toBe('3 ratings');
    const rows = [...root.querySelectorAll('.distrow')].map(
      (r) => `${r.querySelector('.k').textContent}:${r.querySelector('.bar i').style.width}:${r.querySelector('.n').textContent}`,
    );
    expect(rows).toEqual(['5:0%:0', '4:75%:3', '3:0%:0', '2:0%:0', '1:25%:1']);
    expect(root.querySelector('.rev-count').textContent).toBe('1 review');
  });

  it.each([
    ['one rating', { avg: 5, ratingCount: 1 }, [], '1 rating'],
    ['no ratings', { avg: 0, ratingCount: 0 }, [], null],
    ['an empty distribution counts as zeros', { avg: 2, ratingCount: 2 }, undefined, '2 ratings'],
  ])('%s', (_, summary, distribution, count) => {
    const { root } = draw(doc({ summary, distribution }));
    expect(root.querySelector('.ov-count')?.textContent ?? null).toBe(count);
    if (count === null) expect(root.querySelector('.ov-empty').textContent).toBe('No ratings yet — be the first.');
    else expect([...root.querySelectorAll('.bar i')].every((i) => ['0%', '100%'].includes(i.style.width))).toBe(true);
  });

  it('lists a review with its avatar, stars, meta line and rendered text', () => {
    const createdAt = Date.UTC(2025, 2, 9) / 1000;
    const { root } = draw(doc({ reviews: [review({ author: 'élan', reviewText: '<b>x</b> ||spoil||', createdAt }), review({ author: '', perspective: '' })] }));
    const [first, second] = root.querySelectorAll('.rev');
    expect(first.querySelector('.av').textContent).toBe('É');
    expect(first.querySelector('.rev-meta').textContent).toBe(
      `1.0·All Perspectives·${new Date(createdAt * 1000).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' })}`,
    );
    expect(first.querySelector('.rev-text').innerHTML).toBe(
      '&lt;b&gt;x&lt;/b&gt; <span class="hx-spoiler" tabindex="0" title="Spoiler — hover to reveal">spoil</span>',
    );
    expect(second.querySelector('.av').textContent).toBe('?');
    expect(second.querySelector('.rev-meta').textContent).toBe('1.0·');
    expect(root.querySelector('.rev-count').textContent).toBe('2 reviews');
  });

  it('filters by version and perspective; trailing blanks count under the trimmed value but match nothing', () => {
    const reviews = [
      review({ gameVersion: '1.0', perspective: 'Mystery Perspective ' }),
      review({ gameVersion: '2.0', perspective: 'All Perspectives' }),
      review({ gameVersion: ' ', perspective: 'All Perspectives' }),
      review({ gameVersion: '1.0', perspective: 'All Perspectives' }),
    ];
    const { root, filters } = draw(doc({ reviews }));
    expect(texts(root, '.rev-fver option')).toEqual(['All versions', '1.0 (2)', '2.0 (1)']);
    expect(texts(root, '.rev-fpersp option')).toEqual(['All perspectives', 'Mystery Perspective (1)', 'All Perspectives (3)']);
    const choose = (selector, value) => {
      const select = root.querySelector(selector);
      select.value = value;
      select.dispatchEvent(new Event('change'));
    };
    choose('.rev-fver', '1.0');
    expect(root.querySelectorAll('.rev')).toHaveLength(2);
    expect(root.querySelector('.rev-fver option[selected]').value).toBe('1.0');
    choose('.rev-fpersp', 'Mystery Perspective');
    expect(filters).toEqual({ version: '1.0', perspective: 'Mystery Perspective' });
    expect(root.querySelector('.rev-list').textContent).toBe('No written reviews match these filters.');
    // The count above the list counts every review of the document.
    expect(root.querySelector('.rev-count').textContent).toBe('4 reviews');
  });

  it('without reviews: no filters and "yet"', () => {
    const { root } = draw(doc());
    expect(root.querySelector('.rev-filt')).toBeNull();
    expect(root.querySelector('.rev-list').textContent).toBe('No written reviews yet.');
    expect(root.querySelector('.rev-count').textContent).toBe('0 reviews');
  });

  it('opens review links in the browser, never in the window', async () => {
    const { root } = draw(doc({ reviews: [review({ reviewText: 'see https://velmora.test/x' })] }));
    const link = root.querySelector('.rev-text a');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(p.standIn.argsOf('plugin:opener|open_url')).toEqual([{ url: 'https://velmora.test/x' }]);
  });
});

describe('the rate button', () => {
  const openFrom = (d, installed) => {
    const { root, afterSave } = draw(d, { installed });
    const label = root.querySelector('.rev-rate').textContent;
    root.querySelector('.rev-rate').click();
    const dialog = document.querySelector('.rate-modal');
    return { label, afterSave, dialog };
  };

  it.each([
    // installed version, my reviews, button label, chip, stars, hint
    ['', [], 'Rate this game', 'Chapter 2', '0', 'Tap a star to rate'],
    ['  ', [], 'Rate this game', 'Chapter 2', '0', 'Tap a star to rate'],
    ['1.0', [], 'Rate this game', '1.0', '0', 'Tap a star to rate'],
    ['1.0', [{ version: '1.0', displayVersion: 'Ch. 1', rating: 3, reviewText: 'ok', perspective: 'x' }], ' Edit your review', 'Ch. 1', '3', 'Good'],
    ['', [{ version: '2.0', displayVersion: '', rating: 4.6, reviewText: '', perspective: 'Mystery Perspective' }], ' Edit your review', 'Chapter 2', '5', 'Loved it'],
    ['', [{ version: '2.0', displayVersion: '', rating: 0, reviewText: '', perspective: '' }], ' Edit your review', 'Chapter 2', '0', 'Tap a star to rate'],
  ])('installed %j with my reviews %j', (installed, mine, label, chip, value, hint) => {
    const opened = openFrom(doc({ mine }), installed);
    expect(opened.label).toBe(label);
    expect(opened.dialog.querySelector('.rate-vchip').textContent).toBe(chip);
    expect(opened.dialog.querySelector('.star-input').dataset.value).toBe(value);
    expect(opened.dialog.querySelector('.rate-hint').textContent).toBe(hint);
    expect(opened.dialog.querySelector('.rate-dismiss').textContent).toBe('Cancel');
    expect(Boolean(opened.dialog.querySelector('.rate-remove'))).toBe(mine.length > 0);
  });

  it('an unknown perspective opens on the first one and is saved with it', async () => {
    const mine = [{ version: '2.0', displayVersion: '', rating: 2, reviewText: 'meh', perspective: 'Narrator' }];
    const { dialog, afterSave } = openFrom(doc({ mine }), '');
    expect(dialog.querySelector('.rate-persp').value).toBe('All Perspectives');
    expect(dialog.querySelector('.rate-text').value).toBe('meh');
    p.standIn.answer('submit_review', null);
    dialog.querySelector('.rate-save').click();
    await settle();
    expect(p.standIn.argsOf('submit_review')).toEqual([
      { slug: 'tale', version: '2.0', rating: 2, text: 'meh', perspective: 'All Perspectives' },
    ]);
    expect(afterSave).toHaveBeenCalledTimes(1);
  });
});

describe('the rate form', () => {
  const options = (fields = {}) => ({
    title: 'Tale <3',
    displayVersion: 'v2 "final"',
    slug: 'tale',
    version: '2.0',
    banner: "https://img.test/a') ;background:url('https://evil.test/x",
    existing: null,
    dismissLabel: 'Not now',
    onSaved: vi.fn(),
    onDismiss: vi.fn(),
    ...fields,
  });
  const dialog = () => document.querySelector('.rate-modal');
  const status = () => dialog().querySelector('.rate-status').textContent;
  const overlays = () => document.querySelectorAll('.rate-overlay').length;

  it('refuses to open offline', () => {
    p.store.setSession(7, true);
    modal.openRateModal(options());
    expect(overlays()).toBe(0);
    expect(document.querySelector('.modal h3').textContent).toBe('Offline');
    expect(document.querySelector('.modal-body').textContent).toBe('Reconnect to write a review.');
  });

  it('escapes its texts and keeps the banner inside one url()', () => {
    modal.openRateModal(options());
    expect(dialog().querySelector('h3').textContent).toBe('Tale <3');
    expect(dialog().querySelector('.rate-vchip').textContent).toBe('v2 "final"');
    expect(dialog().querySelector('.rate-hero').getAttribute('style')).toBe(
      "background-image:url('https://img.test/a%27%29%20;background:url%28%27https://evil.test/x');background-size:cover;background-position:center;",
    );
    expect(dialog().querySelector('.rate-hero-sub').textContent).toBe('How was it? Your review appears on the site.');
    expect(dialog().querySelector('.rate-text').getAttribute('placeholder')).toBe('Share your thoughts…');
    expect(texts(dialog(), '.rate-persp option')).toEqual(['All Perspectives', 'Mystery Perspective']);
  });

  it('a banner that is no web address gives no picture', () => {
    modal.openRateModal(options({ banner: 'javascript:alert(1)' }));
    expect(dialog().querySelector('.rate-hero').hasAttribute('style')).toBe(false);
  });

  it('needs a star before it sends anything; the hint follows the pick', async () => {
    modal.openRateModal(options());
    dialog().querySelector('.rate-save').click();
    expect(status()).toBe('Pick a star rating first.');
    dialog().querySelector('[data-star="2"]').click();
    expect(dialog().querySelector('.rate-hint').textContent).toBe('Meh');
    expect(p.standIn.argsOf('submit_review')).toEqual([]);
  });

  it('saves: "Saving…", then the callback and the form closes without a dismissal', async () => {
    vi.useFakeTimers();
    const o = options();
    const held = p.standIn.hold('submit_review');
    modal.openRateModal(o);
    dialog().querySelector('[data-star="5"]').click();
    dialog().querySelector('.rate-text').value = 'Great :Heart:';
    const persp = dialog().querySelector('.rate-persp');
    persp.value = 'Mystery Perspective';
    dialog().querySelector('.rate-save').click();
    expect(status()).toBe('Saving…');
    expect(await held.arrived).toEqual({ slug: 'tale', version: '2.0', rating: 5, text: 'Great :Heart:', perspective: 'Mystery Perspective' });
    held.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(o.onSaved).toHaveBeenCalledTimes(1);
    expect(o.onDismiss).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(160);
    expect(overlays()).toBe(0);
  });

  it('"Remove rating" sends 0 and reads "Removing…"; a failure keeps the form with its text', async () => {
    const held = p.standIn.hold('submit_review');
    const o = options({ existing: { version: '2.0', displayVersion: '', rating: 4, reviewText: 'kept', perspective: 'All Perspectives' } });
    modal.openRateModal(o);
    dialog().querySelector('.rate-remove').click();
    expect(status()).toBe('Removing…');
    expect((await held.arrived).rating).toBe(0);
    held.reject('Reconnect to submit a review.');
    await settle();
    expect(status()).toBe('Reconnect to submit a review.');
    expect(dialog().querySelector('.rate-text').value).toBe('kept');
    expect(overlays()).toBe(1);
    expect(o.onSaved).not.toHaveBeenCalled();
  });

  it('a slow site: the form says the review may still be saved, and a late success saves and closes', async () => {
    vi.useFakeTimers();
    const o = options();
    const held = p.standIn.hold('submit_review');
    modal.openRateModal(o);
    dialog().querySelector('[data-star="3"]').click();
    dialog().querySelector('.rate-save').click();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(status()).toBe(modal.SLOW_SAVE_TEXT);
    expect(overlays()).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    held.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(o.onSaved).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(160);
    expect(overlays()).toBe(0);
  });

  it('a late answer after the form was closed still reloads the reviews, or tells a failure', async () => {
    vi.useFakeTimers();
    const o = options();
    const held = p.standIn.hold('submit_review');
    modal.openRateModal(o);
    dialog().querySelector('[data-star="3"]').click();
    dialog().querySelector('.rate-save').click();
    await vi.advanceTimersByTimeAsync(20_000);
    dialog().querySelector('.rate-dismiss').click();
    held.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(o.onSaved).toHaveBeenCalledTimes(1);

    const failing = p.standIn.hold('submit_review');
    modal.openRateModal(o);
    dialog().querySelector('[data-star="3"]').click();
    dialog().querySelector('.rate-save').click();
    document.querySelector('.rate-overlay').click();
    failing.reject('HTTP status server error (503 Service Unavailable) for url (http://s.test/review)');
    await vi.advanceTimersByTimeAsync(0);
    expect(document.querySelector('.modal h3').textContent).toBe('Review not saved');
    expect(document.querySelector('.modal .failure-summary').textContent).toBe(
      'The site is having trouble right now. Please try again in a few minutes.',
    );
  });

  it('a transport failure reads as a sentence above its exact text in the status line', async () => {
    p.standIn.fail('submit_review', 'error sending request for url (http://s.test/review)');
    modal.openRateModal(options());
    dialog().querySelector('[data-star="3"]').click();
    dialog().querySelector('.rate-save').click();
    await settle();
    expect(dialog().querySelector('.rate-status .failure-summary').textContent).toBe(
      "You seem to be offline, or the site can't be reached. Check your connection and try again.",
    );
    expect(dialog().querySelector('.rate-status .failure-detail').textContent).toBe(
      'error sending request for url (http://s.test/review)',
    );
  });

  it.each([
    ['the dismiss button', () => dialog().querySelector('.rate-dismiss').click()],
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a click beside the dialog', () => document.querySelector('.rate-overlay').click()],
  ])('closes on %s and calls the dismissal once', async (_, closeIt) => {
    vi.useFakeTimers();
    const o = options();
    modal.openRateModal(o);
    await vi.advanceTimersByTimeAsync(20);
    expect(document.querySelector('.rate-overlay').classList.contains('show')).toBe(true);
    dialog().click();
    expect(o.onDismiss).not.toHaveBeenCalled();
    closeIt();
    closeIt();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(o.onDismiss).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.rate-overlay').classList.contains('show')).toBe(false);
    await vi.advanceTimersByTimeAsync(160);
    expect(overlays()).toBe(0);
  });
});

describe('the emote picker', () => {
  const open = () => {
    modal.openRateModal({ title: 'T', displayVersion: '', slug: 't', version: '1', banner: '', existing: null });
    const button = document.querySelector('.rate-emote');
    button.click();
    return { button, textarea: document.querySelector('.rate-text'), pop: () => document.querySelector('.emote-pop') };
  };
  const names = () => [...document.querySelectorAll('.emote-pick')].map((b) => b.dataset.name);

  it('lists the emotes of the build, searches without regard to case, and toggles', () => {
    const { button, pop } = open();
    expect(pop().querySelector('.emote-search').getAttribute('placeholder')).toBe('Search 5 emotes…');
    expect(document.activeElement).toBe(pop().querySelector('.emote-search'));
    expect(names()).toEqual(['Blush', 'Heart', 'LUL', 'cat_wave', 'hype']);
    expect(pop().querySelector('.emote-pick img').getAttribute('src')).toBe('http://127.0.0.1:9/emotes/Blush.png');
    const search = pop().querySelector('.emote-search');
    search.value = '  u ';
    search.dispatchEvent(new Event('input'));
    expect(names()).toEqual(['Blush', 'LUL']);
    search.value = '   ';
    search.dispatchEvent(new Event('input'));
    expect(names()).toHaveLength(5);
    button.click();
    expect(pop()).toBeNull();
  });

  it('inserts in place of the selection, keeps the caret after it and stays open', () => {
    const { textarea, pop } = open();
    textarea.value = 'so good';
    textarea.setSelectionRange(3, 7);
    const inputs = [];
    document.body.addEventListener('input', (e) => inputs.push(e.target));
    pop().querySelector('[data-name="Heart"]').click();
    expect(textarea.value).toBe('so :Heart:');
    expect([textarea.selectionStart, textarea.selectionEnd]).toEqual([10, 10]);
    expect(document.activeElement).toBe(textarea);
    expect(inputs).toEqual([textarea]);
    expect(pop()).not.toBeNull();
  });

  // WebKitGTK reports Shift+Tab as ISO_Left_Tab: no key name, but the Tab key's code.
  const WEBKIT_SHIFT_TAB = { key: 'Unidentified', code: 'Tab', keyCode: 9, shiftKey: true };
  it.each([
    ['Tab from its last emote', { key: 'Tab' }, (pop) => [...pop.querySelectorAll('.emote-pick')].at(-1)],
    ['Shift+Tab from its search field', { key: 'Tab', shiftKey: true }, (pop) => pop.querySelector('.emote-search')],
    ["WebKitGTK's Shift+Tab from its search field", WEBKIT_SHIFT_TAB, (pop) => pop.querySelector('.emote-search')],
  ])('%s closes it and returns to the emote button, inside the form', (_, keys, from) => {
    const { button, pop } = open();
    const start = from(pop());
    start.focus();
    const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    start.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(pop()).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('is not offered by a build without emote names, whose reviews still show emote pictures', async () => {
    vi.resetModules();
    vi.doMock('../src/emotes.js', async (original) => ({ ...(await original()), EMOTES: [] }));
    const bare = await import('../src/rate-modal.js');
    bare.openRateModal({ title: 'T', displayVersion: '', slug: 't', version: '1', banner: '', existing: null });
    expect(document.querySelector('.rate-modal .rate-text')).not.toBeNull();
    expect(document.querySelector('.rate-emote')).toBeNull();
    const { renderReviewText } = await import('../src/review-text.js');
    expect(renderReviewText(':Heart:')).toContain('src="http://127.0.0.1:9/emotes/Heart.png"');
    vi.doUnmock('../src/emotes.js');
  });

  it('closes on a press outside, and on Escape together with the form', () => {
    const { pop } = open();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(pop()).toBeNull();
    document.querySelector('.rate-emote').click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(pop()).toBeNull();
    expect(document.querySelector('.rate-overlay').classList.contains('show')).toBe(false);
  });
});
