#pragma once

#include <functional>
#include <memory>

namespace mailshell {
class SecretSource;
}

namespace mailtool {

// The console program: reads its command line, runs the job on each account (several at once in
// threads of their own, each with its own POP3 component, frame and status), prints the status
// lines on standard error (plain lines, with a progress line on a terminal), each account's lines
// together, its summary, and the check's lines; SIGINT and SIGTERM stop the runs as closing their
// windows would (StopSignals). `secrets` makes each account's secret source (the start-up's).
// Returns the exit code (Summary.h).
int runConsole(int argc, char** argv, std::function<std::unique_ptr<mailshell::SecretSource>()> secrets);

} // namespace mailtool
