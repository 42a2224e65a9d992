#pragma once

#include "AccountWords.h"
#include "Launcher.h"
#include "WindowHandles.h"

#include <QString>
#include <array>
#include <optional>

namespace mailshell {

// How accounts travel between the programs: a mail tool asks the account manager for one (its
// account button), the manager sends one back into the tool's Host boxes (BACK), and the manager
// runs the connection tester on one (the test launch).

inline constexpr char kManagerProgram[] = "Ledgrin";
inline constexpr char kTesterProgram[] = "Pindle";
// The one environment variable in which the test launch hands the password to the tester: a command
// line is readable by every local user, a process's environment only by its owner.
inline constexpr char kTestPasswordVariable[] = "MAILSHELL_TEST_PASSWORD";

// The manager's command line for a mail tool process: "Ledgrin" and the handles of its four Host
// boxes, each after one blank.
QString managerCommandLine(qint64 pid);

// The account button: starts the manager for this process's Host boxes without waiting. Returns
// the launcher's result, which the button ignores.
LaunchResult startAccountManager();

// The tester's command line for an account: "Pindle SERVER USER  PORT", the password's place left
// empty (the password travels in kTestPasswordVariable).
QString testerCommandLine(const HostTexts& account);

// The test launch: runs the tester on an account through the launcher's execCmd, with the password
// in kTestPasswordVariable of the tester's environment only, and returns when the tester has ended
// (at once when it cannot start: the result says why; the manager goes on with its next row).
// `watch` sees the user's input meanwhile and may end the tester (Launcher::execCmd).
LaunchResult launchTester(const HostTexts& account, const Launcher::InputWatch& watch = {});

// BACK: sends an account to the caller named by the manager's own argument text, which carries the
// caller's four handles. The text is split like account words; server goes to the handle of word 1,
// user to word 2, password to word 3, port to word 4. A word that is not a handle, and a word that
// the text does not reach, send nothing. Returns false when the text is empty (no caller: nothing is
// sent); true otherwise, with what became of each box in *outcomes (nothing for a box not sent to).
bool sendAccountBack(QStringView managerArguments, const HostTexts& account,
                     std::array<std::optional<SetTextOutcome>, kHostBoxCount>* outcomes = nullptr);

// The tester's side of the test launch, called first thing in main(): the value of
// kTestPasswordVariable when it is set, which is then wiped from the process's memory of its
// environment and removed, so that no program started later inherits it; nothing when it is not set.
std::optional<QString> takeTestPassword();

} // namespace mailshell
