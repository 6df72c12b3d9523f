// Test builds only: drives the real bridge from inside the window and hands the raw
// answers to the shell, which prints them for the test to judge.
import { appVersion, invoke, listen, onPairDeepLink, osPlatform } from './bridge.js';

const settle = (promise) =>
  promise.then(
    (value) => ({ ok: value }),
    (err) => ({ err, type: typeof err }),
  );
const params = new URLSearchParams(location.search);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (done, ms = 10000) => {
  for (const end = Date.now() + ms; !done() && Date.now() < end; ) await sleep(20);
};
const report = (stage, result) => invoke('self-check:report', { stage, result });

async function fetchInfo(url) {
  try {
    const response = await fetch(url);
    const body = await response.arrayBuffer();
    return { status: response.status, type: response.headers.get('content-type'), bytes: body.byteLength };
  } catch (err) {
    return { error: String(err) };
  }
}

function frameAttempt(url) {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
    // A refused load leaves the frame on its own blank, same-origin document.
    setTimeout(() => {
      let href;
      try {
        href = frame.contentWindow.location.href;
      } catch {
        href = 'cross-origin';
      }
      resolve({ href });
    }, 1500);
  });
}

// A refused navigation leaves this page where it is.
async function navigationAttempt(url) {
  location.assign(url);
  await sleep(1000);
  return { href: location.href };
}

async function bridgeChecks() {
  const result = {};
  result.platform = await settle(osPlatform());
  result.unknown = await settle(invoke('x'));
  result.failWithNul = await settle(invoke('self-check:fail', { text: 'a\u0000b' }));
  result.denied = await settle(invoke('plugin:window|set_title', { title: 'x' }));
  result.version = await settle(appVersion());
  result.openerRefused = await settle(invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }));
  result.handlerVisible = typeof window.webkit?.messageHandlers?.vmq;

  // A second listener shows when the later emission has arrived; by then the
  // stopped one would have seen it too.
  const seen = [];
  const stop = await listen('self-check-event', (e) => seen.push(e));
  await invoke('self-check:emit', { event: 'self-check-event', payload: { n: 1 } });
  await until(() => seen.length > 0);
  await stop();
  const probe = [];
  await listen('self-check-event', (e) => probe.push(e));
  await invoke('self-check:emit', { event: 'self-check-event', payload: { n: 2 } });
  await until(() => probe.length > 0);
  result.events = seen;

  result.page = await fetchInfo('/');
  result.script = await fetchInfo(new URL(document.querySelector('script[type=module]').src).pathname);
  result.missing = await fetchInfo('/assets/none-0000.js');
  result.sprite = await fetchInfo('sprite://localhost/' + encodeURIComponent('game/a b.png'));
  const foreign = params.get('foreign') || 'http://127.0.0.1:9/';
  result.frame = await frameAttempt(foreign);
  // The pages' scheme under another host would be another origin.
  result.otherHostFrame = await frameAttempt('app://evil.example/self-check.html');
  result.navigation = await navigationAttempt(foreign);
  result.otherHostNavigation = await navigationAttempt('app://evil.example/self-check.html');
  return result;
}

async function deepLinkChecks() {
  let count = 0;
  const args = [];
  await onPairDeepLink((...a) => {
    count += 1;
    args.push(a.length);
  });
  await report('listening', null);
  while (count === 0) await sleep(50);
  await sleep(1000);
  return { count, args };
}

const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');

// Reads a body a chunk at a time, keeping only its length and first bytes, so a
// large answer is not held in the page; a failure mid-way says how far it got.
async function streamed(response) {
  const reader = response.body.getReader();
  let bytes = 0;
  let first = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return { bytes, first };
      if (first.length < 16) first += new TextDecoder().decode(value.slice(0, 16 - first.length));
      bytes += value.byteLength;
    }
  } catch (err) {
    return { bytes, first, error: String(err) };
  }
}

// Each "address" parameter fetched as the pages fetch sprites: what the page can
// read of the answer, and the body's size and SHA-256 (its text when short). With
// "read=stream" the body is read a chunk at a time (its size and first bytes
// only), and the stage "started" is reported once each answer's head has arrived,
// then the body waits "pause" milliseconds, so that the test can act meanwhile.
async function spriteChecks() {
  const answers = [];
  const stream = params.get('read') === 'stream';
  for (const address of params.getAll('address')) {
    try {
      const response = await fetch(address);
      const headers = {};
      response.headers.forEach((value, name) => {
        headers[name] = value;
      });
      if (stream) {
        await report('started', { address });
        await sleep(Number(params.get('pause') ?? 0));
        answers.push({ status: response.status, headers, ...(await streamed(response)) });
        continue;
      }
      const body = await response.arrayBuffer();
      answers.push({
        status: response.status,
        headers,
        bytes: body.byteLength,
        sha256: hex(await crypto.subtle.digest('SHA-256', body)),
        text: body.byteLength <= 256 ? new TextDecoder().decode(body) : null,
      });
    } catch (err) {
      answers.push({ error: String(err) });
    }
  }
  return { answers };
}

// After "ready" and a second's quiet, every "address" fetched at once, each body left unread for "pause" milliseconds
// (a reader that takes nothing) and then read a chunk at a time, at most "limit"
// bytes of it (the rest cancelled): how many answers came whole, and the bytes read.
async function spriteLoadChecks() {
  const pause = Number(params.get('pause') ?? 0);
  const limit = Number(params.get('limit') ?? Infinity);
  const one = async (address) => {
    try {
      const response = await fetch(address);
      await sleep(pause);
      const reader = response.body.getReader();
      let bytes = 0;
      while (bytes < limit) {
        const { done, value } = await reader.read();
        if (done) return { status: response.status, bytes, whole: true };
        bytes += value.byteLength;
      }
      await reader.cancel();
      return { status: response.status, bytes, whole: false };
    } catch (err) {
      return { error: String(err) };
    }
  };
  await report('ready', null);
  await sleep(1000);
  const answers = await Promise.all(params.getAll('address').map(one));
  return { answers };
}

const scriptRan = (attributes) =>
  new Promise((resolve) => {
    window.__vmqRan = false;
    const script = document.createElement('script');
    Object.assign(script, attributes);
    script.onload = () => resolve(window.__vmqRan ? 'ran' : 'loaded');
    script.onerror = () => resolve('refused');
    document.body.appendChild(script);
    // An inline script runs (or is refused) at once and fires no event.
    if (!attributes.src) resolve(window.__vmqRan ? 'ran' : 'refused');
  });

// What the pages' script policy lets a script of their world do; `foreign` names a
// script on another origin.
async function policyChecks() {
  const attempt = (run) => {
    try {
      return { ok: run() };
    } catch (err) {
      return { err: err.name };
    }
  };
  const page = await fetch('/');
  return {
    header: page.headers.get('content-security-policy'),
    inlineScript: await scriptRan({ textContent: 'window.__vmqRan = true;' }),
    foreignScript: await scriptRan({ src: params.get('foreign') || 'http://127.0.0.1:9/x.js' }),
    eval: attempt(() => globalThis['eval']('1 + 1')),
    newFunction: attempt(() => new Function('return 2')()),
  };
}

// What a restart finds of the previous run's preference, then this run's.
async function storageChecks() {
  const key = 'vmq_install_dir';
  const before = localStorage.getItem(key);
  localStorage.setItem(key, params.get('value'));
  return { before, after: localStorage.getItem(key) };
}

// Every load reports; the test ends the web process from outside and counts reloads.
async function crashChecks() {
  await report('loaded', null);
  await new Promise(() => {});
}

const visibility = async (state) => {
  await until(() => document.visibilityState === state, 30000);
  return document.visibilityState;
};

// The window is hidden here; the test then activates the application over D-Bus.
async function activateChecks() {
  await invoke('self-check:hide');
  await report('hidden', await visibility('hidden'));
  return { visibility: await visibility('visible') };
}

// The test right-clicks the page; the page sees the event, the menu is the shell's.
// "menu-asked" goes out in a later task than the event, so it reaches the shell only
// after the view's own request for a menu: once the test sees it, the shell has
// decided.
async function menuChecks() {
  document.addEventListener('contextmenu', () => {
    report('contextmenu', null);
    setTimeout(() => report('menu-asked', null), 0);
  });
  await report('ready', null);
  await new Promise(() => {});
}

// Answers of many shapes, each checked against what was sent, in bursts between
// answers that come after more than ten quiet seconds on the bridge; the test has
// the script engine collect garbage often. Every answer that differs is reported.
async function quietAnswerChecks() {
  const rounds = Number(params.get('rounds') ?? 2);
  const wrong = [];
  const late = [];
  // Key order is not kept on the way to the shell: compare with keys sorted.
  const sorted = (v) =>
    Array.isArray(v)
      ? v.map(sorted)
      : v && typeof v === 'object'
        ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])]))
        : v;
  const same = (a, b) => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));
  for (let round = 0; round < rounds; round += 1) {
    for (let i = 0; i < 150; i += 1) {
      const value = { round, i, list: [i, `text ${i}`, { nested: [round, null] }], [`key${i % 7}`]: i % 2 === 0 };
      const answer = await settle(invoke('self-check:later', { ms: 0, value }));
      if (!same(answer, { ok: value })) wrong.push({ sent: value, answer });
    }
    const value = { round, late: true };
    const answer = await settle(invoke('self-check:later', { ms: 11000, value }));
    late.push(same(answer, { ok: value }) ? 'same' : answer);
  }
  return { wrong, late };
}

async function launcherCrashChecks() {
  await report('crashing', null);
  await invoke('self-check:crash');
}

const modes = {
  'quiet-answers': quietAnswerChecks,
  'launcher-crash': launcherCrashChecks,
  'deep-link': deepLinkChecks,
  sprite: spriteChecks,
  'sprite-load': spriteLoadChecks,
  storage: storageChecks,
  crash: crashChecks,
  activate: activateChecks,
  menu: menuChecks,
  policy: policyChecks,
};
const checks = modes[params.get('mode')] ?? bridgeChecks;
checks().then(
  (result) => report('done', result),
  (err) => report('done', { failed: String(err) }),
);
