// Puts one game's state on a platform into a store the way the flows leave it, so
// that page tests need not know how the store keeps it. `record`: the installed
// game's record (installPath, version, …); the flags, `progress` and a queued
// install's `job` as the install queue and the game watcher set them.
export function seed(store, slug, { record, installing, paused, playing, queued, progress, job } = {}, platform = 'pc') {
  const key = store.key(slug, platform);
  if (record) store.records.set(key, record);
  if (installing) store.installing.add(key);
  if (paused) store.paused.add(key);
  if (playing) store.playing.add(key);
  if (queued) store.queue.items.push(key);
  if (progress) store.progress.set(key, progress);
  if (job) store.jobs.set(key, job);
}

// Takes every trace of one game on a platform out of a store: no record, no flag,
// no progress, not queued.
export function unseed(store, slug, platform = 'pc') {
  const key = store.key(slug, platform);
  for (const held of [store.records, store.installing, store.paused, store.playing, store.progress, store.jobs]) held.delete(key);
  store.queue.items = store.queue.items.filter((queued) => queued !== key);
}
