/* Linked into the programs that tests run under strace (vmq-run, and the demo game
 * it starts) in an AddressSanitizer build. LeakSanitizer cannot stop the threads of
 * a traced process and ends it with an error instead of its own exit, so these
 * programs leave the leak check to the suites' executables, which run the same code
 * untraced. */
__attribute__((visibility("default"), used)) const char* __asan_default_options(void) {
    return "detect_leaks=0";
}
