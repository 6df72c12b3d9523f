// How long a view waits for the site through the back end before it says the
// request failed. Some site requests have no time-out of their own, and a view must
// never stay in its loading state for good.

export const SITE_WAIT_MS = 15_000;
export const TIMED_OUT_TEXT = 'The site did not answer in time.';

// Settles as `promise` does, or fails with TIMED_OUT_TEXT once `ms` have passed.
export function withTimeLimit(promise, ms = SITE_WAIT_MS) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(TIMED_OUT_TEXT), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
