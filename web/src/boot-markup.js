// The screens before the shell: the boot loader and the failure screen.

import { html } from './html.js';
import mascotUrl from './mascot.png';

export const bootLoaderHtml = () =>
  html`<div class="boot-loader"><div class="boot-cat-wrap"><img class="boot-cat" src="${mascotUrl}" alt="Velmora"></div><p class="boot-loader-text">Loading your library…</p><p id="boot-hint" class="boot-loader-hint"></p></div>`;

// The failure's text, "Retry", and "Log in again".
export const bootErrorHtml = (text) =>
  html`<div class="loader error"><p>${text}</p><div><button type="button" id="boot-retry" class="btn-primary">Retry</button><button type="button" id="boot-login" class="btn-ghost">Log in again</button></div></div>`;
