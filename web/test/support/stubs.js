// Stand-ins for single exports of a page module, for a test that watches how others
// call it. A test file mocks the module with `withStubs`; each export named runs
// `stubs[name]` when the test set one, else the real export.
export function withStubs(real, stubs, names) {
  const module = { ...real };
  for (const name of names) module[name] = (...args) => (stubs[name] ?? real[name])(...args);
  return module;
}

// Back to the real exports, for the next test.
export function resetStubs(stubs) {
  for (const name of Object.keys(stubs)) delete stubs[name];
}
