#pragma once
// Command line and console of the programs, the same on every system. On
// Windows the narrow argv is in the ANSI code page and the console prints in
// the OEM one, so a path outside them arrives and prints garbled; these take
// and give UTF-8 throughout. Free of Qt.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace console {

// The program's arguments in UTF-8 (on Windows from the wide command line).
std::vector<std::string> arguments(int argc, char** argv);

// A GUI program on Windows has no console of its own: when started from
// one, its --help and --version text goes to that console. True when output
// can be seen there (always true elsewhere).
bool attachParentConsole();

// Writes UTF-8 text whole: through the wide console API when `stream` is a
// Windows console, as bytes otherwise.
void write(std::FILE* stream, const std::string& utf8);

// Ctrl+C, Ctrl+Break and closing the console window set `stopRequested`.
// Closing the window ends the process when the handler returns, so the
// handler then waits (at most the few seconds Windows grants) until
// `finished` is set, letting the program close its output properly.
// Elsewhere SIGINT and SIGTERM set `stopRequested`.
void onStopRequest(std::atomic<bool>* stopRequested, std::atomic<bool>* finished);

} // namespace console
