#pragma once

#include "core/run/MessageDisplay.h"

#include <QString>

namespace mailshell {
class PopClient;
class RunStatus;
} // namespace mailshell

namespace dovrik {

class Clock;

inline constexpr int kTimeLimitSeconds = 360;
inline constexpr char kTitle[] = "Dovrik (One by One)";
// Characters asked for by each read of the retrieval.
inline constexpr int kBlockLength = 1024;

// The two counters that live as long as the program and are never reset while it runs.
struct Counters {
    // Raised by 1 before every connection attempt; numbers the messages in the status texts and in
    // txt_Msg_N°.
    int messageCounter = 0;
    // The number of messages txt_MB_Nb showed at the first connection where it was not 0; pBarMB
    // measures the counter against it.
    int firstTotal = 0;
    // Rounds in a row, in this run, whose message stayed on the server (deletion refused or
    // download cut short); the run's reset sets it to 0.
    int roundsKept = 0;
};

// A run stops, with a normal disconnect, after this many rounds in a row in which the message stayed
// on the server: a server that always refuses, or always cuts, a message would otherwise have it
// fetched again into a new file every second until the drop folder is full.
inline constexpr int kMaxRoundsKept = 3;

// Where and when a message is saved: the drop folder of the run and the clock that names the files.
struct DropPlace {
    QString folder;
    Clock& clock;
};

// The reset of a run: both mailbox figures 0, txt_Msg_N° and txt_Msg_Siz "0", both bars 0; the
// other message boxes keep their texts (the frame empties the detail and error lines).
void resetDownload(mailshell::MailboxDisplay& display);

// What became of one message's download.
struct Downloaded {
    QString path;       // the file: its final name when whole, its partial name otherwise
    bool whole = false; // the retrieval ended with its terminating line and the file is on disk
};

// Downloads message 1 into a new file of the drop folder, in blocks of kBlockLength characters
// with the characters 0 and 26 turned into blanks, written under the file's partial name and given
// its "HH_MM_SS.MLX" name only once the retrieval has ended with its terminating line and the file
// is synced. The name is found before RETR goes out, so that without one nothing is retrieved. A
// retrieval cut short (a notice, a lost connection) leaves the file under its partial name. While
// the file's name waits for the clock (the names of the coming seconds taken), the detail line says
// which name it waits for, and a close of the window ends the wait. Reads run under the retry
// rule. Raises PopFailure for a failure before the reads (the size, RETR) and for a read the retry
// rule passes on, and WorkFailure when the file cannot be created, written or named (both leave
// the partial file as far as it was written), when every name of a day is taken, and when the
// window closes during the wait for a name.
Downloaded downloadMessage(mailshell::PopClient& client, mailshell::MailboxDisplay& display, const Counters& counters,
                           mailshell::RunStatus& status, const DropPlace& place);

// The work of one connection: shows the mailbox figures and, when the mailbox holds a message,
// downloads message 1 and deletes it, but only when its file is whole on disk; a refused deletion
// is reported and its file stays (the next connection fetches the message again). While the server
// pipelines, the DELE goes out with the frame's QUIT right behind it. Returns whether
// another connection should follow: false once the mailbox is empty. Raises what downloadMessage
// raises. Counts a message downloaded whole, and one whose deletion failed or whose download was
// cut short, in the status's tally.
bool downloadRound(mailshell::PopClient& client, mailshell::MailboxDisplay& display, Counters& counters,
                   mailshell::RunStatus& status, const DropPlace& place);

} // namespace dovrik
