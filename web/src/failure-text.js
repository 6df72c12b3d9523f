// What a member reads when a call to the site failed. The back end answers a
// failure as its text only, and the site client's texts have fixed shapes ("HTTP
// status server error (500 …) for url (…)", "error sending request for url (…)",
// "error reading response body", "error decoding response body"), possibly after a
// command's own prefix. Those are told apart here so that a sentence the member
// understands comes first; the exact text stays beneath it for support. Any other
// text is already the command's own sentence and is shown as it is.

export const SITE_TROUBLE = 'The site is having trouble right now. Please try again in a few minutes.';
export const OFFLINE = "You seem to be offline, or the site can't be reached. Check your connection and try again.";
export const SESSION_ENDED = 'Your session has ended. Log in again to keep using your account here.';

const SHAPES = [
  ['session', /HTTP status client error \((401|403) /, SESSION_ENDED],
  ['site', /HTTP status (server|client) error \(\d{3} /, SITE_TROUBLE],
  ['offline', /error (sending request|following redirect) for url \(/, OFFLINE],
  ['site', /error (reading|decoding) response body/, SITE_TROUBLE],
];

// { kind: 'session' | 'site' | 'offline' | 'other', summary, detail }. For 'other'
// the summary is the text itself and there is no detail.
export function describeFailure(err) {
  const text = String(err);
  for (const [kind, shape, summary] of SHAPES) {
    if (shape.test(text)) return { kind, summary, detail: text };
  }
  return { kind: 'other', summary: text, detail: '' };
}
