// The page's overlays: modals (with their two uses, the notice and the confirmation
// dialog) and the image lightbox. Each is a new last child of the body, listens to
// Escape by itself, keeps the keyboard inside while open and hands the focus back
// when it closes. Nothing keeps an overlay after it is gone.

import { bindFailureActions, failureHtml } from './failure-notice.js';
import { describeFailure } from './failure-text.js';
import { controlKey, findControl } from './focus-return.js';
import { trapTab } from './focus-trap.js';
import { html } from './html.js';

// The style sheet fades overlays out over 0.16 s.
const FADE_OUT_MS = 160;

function element(className, markup) {
  const el = document.createElement('div');
  el.className = className;
  el.innerHTML = markup;
  return el;
}

// Shows `overlay` and answers its close function. `onClose` runs once, on the first
// close, whatever closed it.
function mount(overlay, focusTarget, onClose) {
  const opener = document.activeElement;
  // A redraw while the overlay is open may replace its opener with a new copy.
  const openerKey = controlKey(opener);
  let open = true;

  const close = () => {
    if (!open) return;
    open = false;
    document.removeEventListener('keydown', onEscape);
    overlay.classList.remove('show');
    setTimeout(() => overlay.remove(), FADE_OUT_MS);
    // Back to where the user was, unless a later overlay or the page moved the focus on.
    const focus = document.activeElement;
    const focusWasHere = !focus || focus === document.body || overlay.contains(focus);
    const back = opener instanceof HTMLElement && opener.isConnected ? opener : findControl(openerKey);
    if (focusWasHere && back) {
      back.focus();
    }
    // A closed overlay keeps no focus while it fades out: when its opener could not
    // take the focus back (disabled meanwhile), the focus rests on the body, where the
    // code that disabled it gives it back (focus-return.js).
    if (overlay.contains(document.activeElement)) document.activeElement.blur();
    onClose();
  };

  function onEscape(event) {
    if (event.key === 'Escape') close();
  }

  trapTab(overlay);
  document.addEventListener('keydown', onEscape);
  document.body.appendChild(overlay);
  focusTarget.focus();
  requestAnimationFrame(() => {
    if (open) overlay.classList.add('show');
  });
  return close;
}

// For overlays of other modules that behave as these do (the launcher's update prompt).
export { mount as mountOverlay };

// The parts are markup; a body given as plain text is shown as text.
function dialogBox(boxClass, head, body, foot = '') {
  const overlay = element(
    'modal-overlay',
    html`<div class="${boxClass}" role="dialog" aria-modal="true"><div class="modal-head">${head}</div><div class="modal-body">${body}</div>${foot}</div>`,
  );
  const box = overlay.firstElementChild;
  box.tabIndex = -1;
  return { overlay, box };
}

const noticeBody = (text) => html`<p class="muted">${text}</p>`;

// body: markup.
export function openModal(title, body) {
  const { overlay, box } = dialogBox(
    'modal',
    html`<h3>${title}</h3><button class="modal-close" type="button" aria-label="Close">✕</button>`,
    body,
  );
  box.setAttribute('aria-label', title);
  const closeButton = box.querySelector('.modal-close');
  const close = mount(overlay, closeButton, () => {});
  closeButton.addEventListener('click', close);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  return box;
}

// A site client's failure text reads as the member's sentence with the text beneath
// it (and a way to log in again when the session ended); any other text as it is.
export function showNotice(title, text) {
  if (describeFailure(text).kind === 'other') {
    openModal(title, noticeBody(text));
    return;
  }
  bindFailureActions(openModal(title, failureHtml(text)));
}

export function confirmDialog(title, text, options = {}) {
  const confirmClass = options.danger ? 'btn-primary btn-danger-solid' : 'btn-primary';
  const { overlay, box } = dialogBox(
    'modal modal-sm',
    html`<h3>${title}</h3>`,
    noticeBody(text),
    html`<div class="modal-foot"><button class="btn-ghost" type="button" data-answer="cancel">${options.cancelLabel ?? 'Cancel'}</button><button class="${confirmClass}" type="button" data-answer="confirm">${options.confirmLabel ?? 'Confirm'}</button></div>`,
  );
  box.setAttribute('aria-label', title);
  return new Promise((resolve) => {
    let answer = false;
    // The safe answer has the focus, so Enter right away cancels.
    const cancelButton = box.querySelector('[data-answer="cancel"]');
    const close = mount(overlay, cancelButton, () => resolve(answer));
    const closeWith = (value) => {
      answer = value;
      close();
    };
    cancelButton.addEventListener('click', () => closeWith(false));
    box.querySelector('[data-answer="confirm"]').addEventListener('click', () => closeWith(true));
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeWith(false);
    });
  });
}

export function openLightbox(src) {
  const overlay = element('lightbox', html`<img alt="">`);
  overlay.firstElementChild.src = src;
  overlay.tabIndex = -1;
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-label', 'Image');
  const close = mount(overlay, overlay, () => {});
  overlay.addEventListener('click', close);
}
