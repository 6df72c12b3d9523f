#pragma once
// A crash is never silent: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP) writes the signal, the faulting address, the thread's name and a
// backtrace of the crashing thread to standard error (the launcher's log), then
// takes the signal's default action, so that a core is still written where the
// system writes one.

namespace vmq::webview {

// Call first thing in main, before GTK or WebKit start: JavaScriptCore installs
// its own handlers later and passes on to these the faults that are not its own.
void report_crashes();

} // namespace vmq::webview
