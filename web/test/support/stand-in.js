// The scripted back end behind the stand-in bridge. Tests tell it how each command
// or shell operation answers (a value, a failure text, a delay, or a hold that the
// test releases), read the calls it received, and emit back-end events. Values cross
// it as JSON both ways, as they cross the real shell.

const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

// What the shell answers for its granted operations unless a test says otherwise.
const shellDefaults = {
  'plugin:app|version': { reply: '0.8.17' },
  'plugin:opener|open_url': { reply: null },
  'plugin:opener|reveal_item_in_dir': { reply: null },
  'plugin:dialog|open': { reply: null },
  'plugin:event|listen': { reply: null },
  'plugin:event|unlisten': { reply: null },
};

let scripts;
let holds;
let handlers;
let nextListenerId;

function settleLater(ms, settle) {
  return new Promise((resolve, reject) => {
    const run = () => {
      try {
        Promise.resolve(settle()).then(resolve, (err) => reject(typeof err === 'string' ? err : String(err)));
      } catch (err) {
        reject(typeof err === 'string' ? err : String(err));
      }
    };
    if (ms > 0) setTimeout(run, ms);
    else queueMicrotask(run);
  });
}

export const standIn = {
  // Every call in arrival order: {cmd, args}.
  calls: [],

  // Answers every later call of `name` with `reply`, or with what `reply(args)` gives
  // (a promise is waited for; a thrown text becomes the failure text).
  answer(name, reply) {
    scripts.set(name, { ...scripts.get(name), reply, failure: undefined });
    return this;
  },

  // Rejects every later call of `name` with the plain `text`, as the shell does.
  fail(name, text) {
    scripts.set(name, { ...scripts.get(name), failure: String(text) });
    return this;
  },

  // Holds every later answer of `name` back by `ms` of the page's timers.
  delay(name, ms) {
    scripts.set(name, { ...scripts.get(name), delay: ms });
    return this;
  },

  // The next call of `name` waits until the test settles it: `arrived` resolves with
  // its arguments; `resolve(value)` or `reject(text)` answer it.
  hold(name) {
    let release;
    const held = {};
    held.arrived = new Promise((resolve) => {
      release = resolve;
    });
    held.answer = new Promise((resolve, reject) => {
      held.resolve = (value) => resolve(clone(value));
      held.reject = (text) => reject(String(text));
    });
    held.take = (args) => {
      release(args);
      return held.answer;
    };
    if (!holds.has(name)) holds.set(name, []);
    holds.get(name).push(held);
    return held;
  },

  // Delivers a back-end event to every page listener of its name.
  emit(event, payload) {
    for (const [id, handler] of [...(handlers.get(event) ?? [])]) handler({ event, id, payload: clone(payload) });
  },

  listenerCount(event) {
    return handlers.get(event)?.size ?? 0;
  },

  argsOf(name) {
    return this.calls.filter((c) => c.cmd === name).map((c) => c.args);
  },

  // Addresses of a custom scheme point at this base instead (a loopback server of the test).
  schemeBases: {},

  reset() {
    scripts = new Map(Object.entries(shellDefaults).map(([name, s]) => [name, { ...s }]));
    holds = new Map();
    handlers = new Map();
    nextListenerId = 0;
    this.calls = [];
    this.schemeBases = {};
  },
};

standIn.reset();

// A browser test's init script may script the back end before the pages' first call.
globalThis.vmqStandInSetup?.(standIn);

// One call as the shell receives it; the stand-in bridge's only way in.
export function call(cmd, args) {
  const sent = clone(args);
  standIn.calls.push({ cmd, args: sent });
  const held = holds.get(cmd)?.shift();
  if (held) return held.take(sent);
  const script = scripts.get(cmd);
  return settleLater(script?.delay ?? 0, () => {
    if (!script || (script.failure === undefined && !('reply' in script))) throw `Command ${cmd} not found`;
    if (script.failure !== undefined) throw script.failure;
    const reply = typeof script.reply === 'function' ? script.reply(sent) : script.reply;
    return Promise.resolve(reply).then(clone);
  });
}

export function addListener(event, handler) {
  const id = ++nextListenerId;
  if (!handlers.has(event)) handlers.set(event, new Map());
  handlers.get(event).set(id, handler);
  return id;
}

export function removeListener(event, id) {
  handlers.get(event)?.delete(id);
}
