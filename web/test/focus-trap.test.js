import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshPages } from './support/fresh-pages.js';

vi.mock('../src/shell-interface.js', () => import('./support/stand-in-bridge.js'));

let p;
let overlays;
let update;
let rate;

beforeEach(async () => {
  p = await freshPages();
  overlays = await import('../src/overlays.js');
  update = await import('../src/launcher-update.js');
  rate = await import('../src/rate-modal.js');
  document.querySelector('#app').innerHTML = '<button id="behind">Behind</button>';
});

// Tab as each engine reports it; WebKitGTK's Shift+Tab is the keysym ISO_Left_Tab,
// which has no key name of its own.
const KEYS = {
  tab: { key: 'Tab', code: 'Tab', keyCode: 9 },
  shiftTab: { key: 'Tab', code: 'Tab', keyCode: 9, shiftKey: true },
  webkitShiftTab: { key: 'Unidentified', code: 'Tab', keyCode: 9, shiftKey: true },
};

function press(keys) {
  const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

const stopsOf = (box) => [...box.querySelectorAll('button, input, select, textarea')].filter((el) => !el.disabled);

// Each overlay with the element its keyboard stays in.
const OVERLAYS = [
  ['the Clear cache confirmation', () => overlays.confirmDialog('Clear cache?', 'Resets launcher-tracked state.', { confirmLabel: 'Clear' })],
  ['a failure notice', () => overlays.showNotice("Couldn't install Eve", 'HTTP status client error (401 Unauthorized)')],
  ['a plain notice', () => overlays.showNotice('Verify', 'All files OK.')],
  ['the rate form', () => rate.openRateModal({ title: 'T', displayVersion: '', slug: 't', version: '1', banner: '', existing: null })],
  ['the update prompt', () => update.confirmLauncherUpdate('2.0.0', 'Notes')],
];

describe('the keyboard in an overlay', () => {
  it.each(OVERLAYS)("%s: WebKitGTK's Shift+Tab from its first control goes to its last, Tab from there back", (_, open) => {
    open();
    const box = document.querySelector('[role="dialog"]');
    const stops = stopsOf(box);
    expect(stops.length).toBeGreaterThan(0);
    stops[0].focus();
    expect(press(KEYS.webkitShiftTab).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(stops.at(-1));
    press(KEYS.tab);
    expect(document.activeElement).toBe(stops[0]);
  });

  it('from the dialog box itself, Shift+Tab goes to its last control and Tab to its first', () => {
    rate.openRateModal({ title: 'T', displayVersion: '', slug: 't', version: '1', banner: '', existing: null });
    const box = document.querySelector('.rate-modal');
    const stops = stopsOf(box);
    expect(document.activeElement).toBe(box);
    press(KEYS.webkitShiftTab);
    expect(document.activeElement).toBe(stops.at(-1));
    box.focus();
    press(KEYS.tab);
    expect(document.activeElement).toBe(stops[0]);
  });

  it('passes over controls that cannot take the focus', () => {
    overlays.openModal('Panel', '<button id="a">A</button><button id="off" disabled>Off</button><button id="minus" tabindex="-1">M</button>');
    document.querySelector('#a').focus();
    press(KEYS.tab);
    expect(document.activeElement.getAttribute('aria-label')).toBe('Close');
    press(KEYS.tab);
    expect(document.activeElement.id).toBe('a');
  });

  it('keeps Tab on the updating notice, which has no control, and on the lightbox', () => {
    update.showUpdatingModal();
    const notice = document.querySelector('.update-modal');
    expect(press(KEYS.webkitShiftTab).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(notice);
    overlays.openLightbox('data:image/png;base64,');
    const lightbox = document.querySelector('.lightbox');
    expect(press(KEYS.shiftTab).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(lightbox);
  });

  it('leaves other keys alone', () => {
    overlays.confirmDialog('Clear cache?', 'Resets.', { confirmLabel: 'Clear' });
    expect(press({ key: 'a', code: 'KeyA', keyCode: 65 }).defaultPrevented).toBe(false);
    expect(press({ ...KEYS.tab, ctrlKey: true }).defaultPrevented).toBe(false);
  });
});
