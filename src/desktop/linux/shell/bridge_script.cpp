/*
 * Holds the JavaScript that carries calls and events between the page's script world and the
 * shell's. The page posts text tagged vmq-call:, the script awaits the native handler, then posts
 * vmq-reply: with the same id, by which overlapping calls can be told apart. Native events enter
 * through window.__vmqDeliver and leave as vmq-event: messages.
 */
#include "desktop/linux/shell/bridge_script.h"

namespace vmq::webview {

const char* const bridge_script = R"JS((() => {
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.vmq;
  const CALL = 'vmq-call:';
  const ANSWER = 'vmq-answer:';
  const post = (tag, value) => window.postMessage(tag + JSON.stringify(value), '*');

  // The shell answers every call as tagged text in the rejection: {"ok":value} or
  // {"err":text}. A rejection without the tag is WebKit's own failure.
  const call = async (cmd, args) => {
    try {
      await handler.postMessage({ cmd, args });
      return { err: 'the call ended without an answer' };
    } catch (err) {
      const text = String(err && err.message !== undefined ? err.message : err);
      return text.startsWith(ANSWER) ? JSON.parse(text.slice(ANSWER.length)) : { err: text };
    }
  };

  // Only this window's own messages: a frame inside it has another source.
  window.addEventListener('message', async (event) => {
    if (event.source !== window || typeof event.data !== 'string' || !event.data.startsWith(CALL)) return;
    let request;
    try {
      request = JSON.parse(event.data.slice(CALL.length));
    } catch {
      return;
    }
    const answer = await call(String(request.cmd), request.args ?? {});
    post('vmq-reply:', { id: request.id, ...answer });
  });

  window.__vmqDeliver = (event, targets, payload) => post('vmq-event:', { event, targets, payload });

  // New-window and Ctrl/Shift link clicks to web, mail and telephone addresses
  // go to the user's own handler.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    call('plugin:opener|open_url', { url: url.href });
  });
})();
)JS";

} // namespace vmq::webview
