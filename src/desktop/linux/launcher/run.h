#pragma once
// The program's start: assembles the desktop shell, builds the compiled-in context
// on its own thread and runs the window until the user quits.

namespace vmq {

// Returns the process's exit status; fatal failures end the process with 101.
int run(int argc, char** argv);

} // namespace vmq
