// The page half of the shell's script interface. The shell listens in a world of
// its own inside the top frame; calls and answers travel as tagged JSON texts
// posted to this window, so no other frame can reach the shell through it.

const CALL = 'vmq-call:';
const REPLY = 'vmq-reply:';
const EVENT = 'vmq-event:';

let nextId = 0;
const pending = new Map();
const callbacks = new Map();

function decode(data, tag) {
  if (typeof data !== 'string' || !data.startsWith(tag)) return null;
  try {
    return JSON.parse(data.slice(tag.length));
  } catch {
    return null;
  }
}

function onMessage(event) {
  if (event.source !== window) return;
  const reply = decode(event.data, REPLY);
  if (reply) {
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if ('err' in reply) call.reject(reply.err);
    else call.resolve(reply.ok === undefined ? null : reply.ok);
    return;
  }
  const delivery = decode(event.data, EVENT);
  if (!delivery) return;
  for (const [callbackId, listenerId] of delivery.targets) {
    const callback = callbacks.get(callbackId);
    if (callback) callback({ event: delivery.event, id: listenerId, payload: delivery.payload });
  }
}

window.addEventListener('message', onMessage);

// Sends one call to the shell; resolves with its answer, rejects with its error text.
export function send(cmd, args, options) {
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.postMessage(CALL + JSON.stringify({ id, cmd, args, options }), '*');
  });
}

// Keeps a page function under a number that the shell can name in event deliveries.
export function registerCallback(fn) {
  const id = ++nextId;
  callbacks.set(id, fn);
  return id;
}

export function unregisterCallback(id) {
  callbacks.delete(id);
}
