#pragma once

#include "core/bounces/BounceReader.h"
#include "core/run/MessageDisplay.h"

#include <QByteArray>
#include <QDateTime>
#include <utility>
#include <vector>

namespace skelby {

// The lines of a TOP reply that the bounce report reads: the header block and this many body
// lines. The record itself is made from the first 70 of them, as always (txt_Msg_LLM); the report
// reads on, since a delivery report's recipient fields often come after the notice's words and
// the start of the returned message (measured: README, "The bounce report").
inline constexpr int kReportLineBudget = 200;

// A date-time in ISO 8601 UTC, "2024-05-02T08:30:00Z".
QByteArray isoUtc(const QDateTime& when);

// What a sweep tells about itself in each of its report rows.
struct SweepContext {
    SweepContext(const QDateTime& startedAt, QByteArray serverName, QByteArray userName)
        : started(startedAt)
        , server(std::move(serverName))
        , user(std::move(userName))
        , startedText(isoUtc(startedAt))
    {
    }
    QDateTime started; // the sweep's start
    QByteArray server;
    QByteArray user;
    QByteArray startedText; // the start in ISO 8601 UTC, written once for every row
};
// A mail date (RFC 5322, as a Date: header writes it) in ISO 8601 UTC, or empty when it does not
// read: "Mon, 22 May 2000 10:00:00 +0200 (CEST)" gives "2000-05-22T08:00:00Z".
QByteArray mailDateIsoUtc(QByteArrayView mailDate);

// The report lines (Skelby.bounces.csv) of one swept message: one per recipient the reader found,
// or one with an empty recipient when it found none; the message's number and date from its
// record's display.
QByteArray reportRows(const std::vector<mailshell::BounceRecipient>& recipients, const SweepContext& sweep,
                      const mailshell::MessageDisplay& display);

} // namespace skelby
