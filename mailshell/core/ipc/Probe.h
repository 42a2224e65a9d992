#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mailshell {

// The test aids with which tools outside the suite drive the programs and watch them (the README lists them; their
// names, line formats and behaviour stay as documented there).
struct ProbeSettings {
    QString file;         // MAILSHELL_PROBE_FILE: the file that reports are appended to; empty: none
    QStringList triggers; // MAILSHELL_PROBE_TRIGGER: object names to choose or press, in order
    double timeScale = 1; // MAILSHELL_TIME_SCALE: factor of every time limit (1 unless positive)
};

// The one place that reads the test aids. A program reads them once, at its start (the shared
// start-up calls readAtStart() first), and keeps what it found. A process that never called
// readAtStart (an in-process test) reads them from the environment at each use, so that a test may
// set them as it goes.
class Probe {
public:
    static void readAtStart();
    static ProbeSettings settings();
    static double timeScale();
    // Whether reports go to a probe file.
    static bool reporting();
    // Appends `bytes` to the probe file in one write; nothing when there is none or it cannot be
    // opened.
    static void append(const QByteArray& bytes);
};

} // namespace mailshell
