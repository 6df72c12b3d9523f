// Stands in for the shell's script interface (src/shell-interface.js) with the same
// four names, answering from the scripted back end of stand-in.js. Only test builds
// of the pages and module tests use it.

import { addListener, call, removeListener, standIn } from './stand-in.js';

export function invoke(command, args = {}, options) {
  return call(command, args, options);
}

// A subscription goes through the script like any call, so a test can refuse it;
// as with the shell, events emitted before it has answered are not seen.
export async function listen(event, handler) {
  await call('plugin:event|listen', { event, target: { kind: 'Any' } });
  const listenerId = addListener(event, handler);
  return () => unlisten(event, listenerId);
}

export async function unlisten(event, eventId) {
  removeListener(event, eventId);
  await call('plugin:event|unlisten', { event, eventId });
}

export function schemeAddress(path, scheme = 'asset') {
  const base = standIn.schemeBases[scheme] ?? `${scheme}://localhost/`;
  return base + encodeURIComponent(path);
}
