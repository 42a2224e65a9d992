#pragma once

#include "ReportFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <vector>

namespace mailshell::bounce {

// A recipient the notice's words name, with the lines that tell what happened to it.
struct TextRecipient {
    QByteArray address;
    QByteArray diagnostic;
    QByteArray codedLine; // the first of them with a reply or status code: the server's answer
    bool coded = false;
    int lines = 0;
};

// A postmaster's or mailer daemon's address: the sender of a notice, not a failed recipient.
bool isServiceAddress(QByteArrayView address);

// The words of the notice itself: the recipients it names and what it says happened to each.
class TextScan {
public:
    TextScan(const BounceLimits& limits)
        : m_limits(limits)
        , m_inline(limits)
    {
    }

    // An address that is never a failed recipient (the notice's own sender, the mailbox swept).
    void exclude(QByteArrayView address)
    {
        if (!address.isEmpty())
            m_excluded.insert(address.toByteArray().toLower());
    }

    // Whether the words are over; the reader stops them where the returned message begins.
    bool stopped() const { return m_stopped; }
    void stop() { m_stopped = true; }

    // One decoded line of the notice's words; `html` when it comes from a text/html part.
    void take(QByteArrayView line, bool html);

    // The recipients named, in order, and the one of an address (any case), or null.
    const std::vector<TextRecipient>& recipients() const { return m_recipients; }
    const TextRecipient* recipient(QByteArrayView address) const;
    // The line that tells the failure of the notice as a whole (a coded one preferred), the words
    // kept (at most kContextBytes) for the kinds' phrases, and the report fields that the words
    // carry inline.
    const QByteArray& messageDiagnostic() const { return m_messageDiagnostic; }
    const QByteArray& context() const { return m_context; }
    const ReportFields& inlineReport() const { return m_inline; }

private:
    static QByteArray stripHtml(QByteArrayView line);
    void addContext(QByteArrayView t);
    void attach(TextRecipient& r, QByteArrayView text, bool coded);

    // Names a recipient when the line gives one: an address standing at the start of the line or
    // alone on it, one beside a reply or status code or the words of a failure, or one after words
    // such as "recipient" or "delivered to".
    bool nameRecipient(QByteArrayView t, bool coded);

    // `alone`: the line holds nothing but the address (and punctuation).
    void name(QByteArrayView address, QByteArrayView line, bool coded, bool alone);

    const BounceLimits& m_limits;
    QSet<QByteArray> m_excluded;
    std::vector<TextRecipient> m_recipients;
    int m_current = -1;
    bool m_blankSinceRecipient = false;
    bool m_stopped = false;
    int m_lines = 0;
    QByteArray m_messageDiagnostic;
    bool m_messageCoded = false;
    QByteArray m_context;
    ReportFields m_inline;
    bool m_inlineOpen = false;
};

// Whether a Subject reads as a delivery failure ("Undelivered Mail Returned to Sender").
bool subjectSaysFailure(QByteArrayView subject);

// Whether a Subject reads as an automatic reply (out of office and the like).
bool subjectSaysAutoReply(QByteArrayView subject);

// Whether a text says its recipient is away (vacation, leave).
bool saysVacation(QByteArrayView text);

// A warning that delivery goes on being tried.
bool saysDelayed(QByteArrayView text);

// A feedback report's Feedback-Type in lower case when it is a known one, else "other".
QByteArray feedbackReason(QByteArrayView type);

} // namespace mailshell::bounce
