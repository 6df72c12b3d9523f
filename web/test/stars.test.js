import { beforeEach, describe, expect, it, vi } from 'vitest';

let stars;
beforeEach(async () => {
  vi.resetModules();
  document.body.innerHTML = '';
  stars = await import('../src/stars.js');
});

function shown(html) {
  const host = document.createElement('div');
  host.innerHTML = html;
  const fill = (path) => ({ '#e7b44c': 'full', '#3f3a55': 'empty', 'url(#vmq-half)': 'half' })[path.getAttribute('fill')];
  return { label: host.firstElementChild.getAttribute('aria-label'), stars: [...host.querySelectorAll('path')].map(fill).join(' ') };
}

describe('display stars', () => {
  it.each([
    [0, '0.0 out of 5', 'empty empty empty empty empty'],
    [3.7, '3.7 out of 5', 'full full full half empty'],
    [3.75, '3.8 out of 5', 'full full full full empty'],
    [3.25, '3.3 out of 5', 'full full full half empty'],
    [3.2, '3.2 out of 5', 'full full full empty empty'],
    [0.25, '0.3 out of 5', 'half empty empty empty empty'],
    [5, '5.0 out of 5', 'full full full full full'],
    ['4', '0.0 out of 5', 'empty empty empty empty empty'],
    [Number.NaN, '0.0 out of 5', 'empty empty empty empty empty'],
  ])('%s: "%s", %s', (rating, label, expected) => {
    expect(shown(stars.starsHtml(rating))).toEqual({ label, stars: expected });
  });

  it('adds the half-star gradient to the page once', () => {
    stars.ensureHalfStarGradient();
    stars.ensureHalfStarGradient();
    const gradients = document.querySelectorAll('linearGradient#vmq-half');
    expect(gradients).toHaveLength(1);
    expect([...gradients[0].children].map((s) => `${s.getAttribute('offset')} ${s.getAttribute('stop-color')}`)).toEqual([
      '50% #e7b44c',
      '50% #3f3a55',
    ]);
    expect(gradients[0].closest('svg').getAttribute('aria-hidden')).toBe('true');
  });
});

describe('the star picker', () => {
  it.each([
    [undefined, 0],
    [3.6, 4],
    [9, 5],
    [-2, 0],
  ])('starts from %s as %i', (value, chosen) => {
    const host = document.createElement('div');
    host.innerHTML = stars.starInputHtml(value);
    const group = host.firstElementChild;
    expect(group.dataset.value).toBe(String(chosen));
    expect([...group.querySelectorAll('.star-btn')].map((b) => b.getAttribute('aria-label'))).toEqual([
      '1 star', '2 stars', '3 stars', '4 stars', '5 stars',
    ]);
    expect(shown(`<div>${group.innerHTML}</div>`).stars.split(' ').filter((s) => s === 'full')).toHaveLength(chosen);
  });

  it('paints on hover, repaints the choice on leaving, and keeps a click', () => {
    const host = document.createElement('div');
    host.innerHTML = stars.starInputHtml(2);
    const picks = [];
    stars.bindStarInput(host, (n) => picks.push(n));
    const group = host.querySelector('.star-input');
    const button = (n) => group.querySelector(`[data-star="${n}"]`);
    const full = () => shown(`<div>${group.innerHTML}</div>`).stars.split(' ').filter((s) => s === 'full').length;
    button(4).dispatchEvent(new Event('mouseenter'));
    expect(full()).toBe(4);
    group.dispatchEvent(new Event('mouseleave'));
    expect(full()).toBe(2);
    button(5).click();
    group.dispatchEvent(new Event('mouseleave'));
    expect([full(), group.dataset.value, picks]).toEqual([5, '5', [5]]);
  });
});
