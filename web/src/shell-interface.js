// The shell's script interface as the pages call it: commands and granted
// operations by name, event subscriptions and custom-scheme addresses. Everything
// else of the bridge is built on these four; the page harness swaps this module
// for its stand-in.

import { registerCallback, send, unregisterCallback } from './transport.js';

export function invoke(command, args = {}, options) {
  return send(command, args, options);
}

// Listener id -> the page callback that receives its deliveries.
const listenerCallbacks = new Map();

export async function listen(event, handler) {
  const callbackId = registerCallback(handler);
  let listenerId;
  try {
    listenerId = await invoke('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    });
  } catch (err) {
    unregisterCallback(callbackId);
    throw err;
  }
  listenerCallbacks.set(listenerId, callbackId);
  return () => unlisten(event, listenerId);
}

export async function unlisten(event, eventId) {
  const callbackId = listenerCallbacks.get(eventId);
  if (callbackId !== undefined) {
    listenerCallbacks.delete(eventId);
    unregisterCallback(callbackId);
  }
  await invoke('plugin:event|unlisten', { event, eventId });
}

// Whole path as one URI component, so its slashes travel as %2F.
export function schemeAddress(path, scheme = 'asset') {
  return `${scheme}://localhost/${encodeURIComponent(path)}`;
}
