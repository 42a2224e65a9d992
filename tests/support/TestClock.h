#pragma once

// The downloader's clock as tests control it: it stands still but for the pauses of the wait for a
// free file name, each a tenth of a second, so that the files of one run are named 10:00:00,
// 10:00:01, ... in the order of their messages.

#include "DropFolder.h"

namespace mstest {

class TestClock : public dovrik::Clock {
public:
    QTime timeOfDay() override { return now; }
    void pause() override { now = now.addMSecs(100); }
    QTime now{10, 0, 0};
};

} // namespace mstest
