/*
 * Reads the prose of a delivery notice line by line and works out which recipients it names and
 * what it says happened to them. TextScan::take tries a line in turn as an inline report field, as
 * the start of the returned message, as one that names a recipient, as more words on the recipient
 * at hand, and last as the diagnostic of the notice as a whole. Lines must come in the notice's
 * order, because m_current, m_blankSinceRecipient and m_inlineOpen carry what earlier lines set
 * up. The free functions at the end class a subject, a text or a feedback type by fixed lower-case
 * phrases and keep no state.
 */
#include "NoticeText.h"

#include "PhraseSet.h"

#include <algorithm>
#include <cctype>

namespace mailshell::bounce {

namespace {

bool hasCode(QByteArrayView line)
{
    return findReplyCode(line) || findStatusCode(line);
}

// Lines that begin the copy of the returned message in a notice's words.
bool startsOriginal(QByteArrayView line)
{
    if (line.startsWith("Received: ") || line.startsWith("Return-Path: ") || line.startsWith("Return-path: "))
        return true;
    const QByteArrayView t = trimmed(line);
    if (t.size() > 90 || t.isEmpty())
        return false;
    // One pass over the line for each question: this runs for every line of a notice's words.
    static constexpr QByteArrayView headersLine("original message headers");
    // This heading holds none of the follow words, so the test for lines that open with a letter
    // would turn it away if it were not accepted here. A line shorter than the phrase does not
    // match, as the lengths are compared too.
    if (qstrnicmp(t.data(), std::min(t.size(), headersLine.size()), headersLine.data(), headersLine.size()) == 0)
        return true;
    // A separator line ("--- Below this line is a copy of the message."), or a short one that
    // says the copy follows; not a sentence such as "The original message was received at".
    static const PhraseSet followWords(
        {{"follow", 0}, {"below", 0}, {"attached", 0}, {"enclosed", 0}, {"included", 0}});
    // A line that opens with a letter or digit needs a follow word: "The original message was
    // received at" stops here, while "--- The original message ---" opens with a dash and goes on
    // to the markers.
    if (std::isalnum(uchar(t[0])) && !followWords.foundIn(t))
        return false;
    static const PhraseSet markers = [] {
        std::vector<std::pair<QByteArray, int>> phrases;
        for (const char* marker :
             {"original message", "copy of the message", "returned message", "unsent message", "message headers follow",
              "below this line", "original headers", "start of returned message", "headers of the original",
              "message text follows", "rejected message follows", "returned mail follows", "original e-mail",
              "original mail follows", "original message headers", "forwarded message"})
            phrases.push_back({marker, 0});
        return PhraseSet(phrases);
    }();
    return markers.foundIn(t);
}

// Header names whose addresses in a notice's words are not failed recipients: the echo of the
// returned message's own header lines.
bool isEchoedHeader(QByteArrayView line)
{
    const auto field = fieldLine(trimmed(line));
    if (!field || field->first.contains('_'))
        return false;
    const QByteArray name = field->first.toByteArray().toLower();
    for (const char* n : {"from", "to", "cc", "bcc", "reply-to", "sender", "return-path", "message-id", "in-reply-to",
                          "references", "received", "date", "subject", "sent", "envelope-from", "mail-from"})
        if (name == n)
            return true;
    return name.startsWith("x-") || name.startsWith("list-");
}

// Words before an address that make it the recipient a failure is about.
bool recipientPhraseBefore(QByteArrayView before)
{
    const QByteArray lower = before.toByteArray().toLower();
    for (const char* phrase : {"to:", "to <", " to ", "recipient", "address", "deliver", "user ", "mailbox", "for <",
                               "rcpt", "addressee", "account", "failed:", "reach"})
        if (lower.contains(phrase))
            return true;
    return lower.startsWith("to ");
}

bool wordsBefore(QByteArrayView before)
{
    for (char c : before)
        if (std::isalnum(uchar(c)))
            return true;
    return false;
}

} // namespace

bool isServiceAddress(QByteArrayView address)
{
    const qsizetype at = address.lastIndexOf('@');
    const QByteArray local = address.first(at < 0 ? 0 : at).toByteArray().toLower();
    return local == "postmaster" || local == "mailer-daemon" || local == "mailer_daemon" || local == "maildaemon" ||
           local == "mail-daemon";
}

void TextScan::take(QByteArrayView line, bool html)
{
    if (m_stopped || m_lines >= m_limits.textLines)
        return;
    ++m_lines;
    QByteArray stripped;
    if (html) {
        stripped = stripHtml(line);
        line = stripped;
    }
    // Report fields without their part: taken as a report.
    if (const auto field = fieldLine(trimmed(line))) {
        // Only a recipient field opens a run of report fields. The other names count while a run
        // is open, so a "Status: 5.1.1" that comes before it is handled as prose.
        const QByteArray name = field->first.toByteArray().toLower();
        if (name == "final-recipient" || name == "original-recipient" ||
            (m_inlineOpen &&
             (name == "action" || name == "status" || name == "diagnostic-code" || name == "remote-mta" ||
              name == "last-attempt-date" || name == "will-retry-until" || name == "x-actual-recipient"))) {
            // Trimmed, because ReportFields takes a line with a leading blank as the continuation
            // of the field before it. The continuation lines below are passed with their blank for
            // the same reason.
            m_inline.take(trimmed(line));
            m_inlineOpen = true;
            return;
        }
    }
    if (m_inlineOpen && !line.isEmpty() && isBlank(line[0]) && !trimmed(line).isEmpty()) {
        m_inline.take(line);
        return;
    }
    // Any other line, a blank one too, ends the run. ReportFields is not told of the blank, but a
    // repeated Final-Recipient still starts a new group there.
    m_inlineOpen = false;
    if (startsOriginal(line)) {
        m_stopped = true;
        return;
    }
    const QByteArrayView t = trimmed(line);
    if (t.isEmpty()) {
        m_blankSinceRecipient = true;
        return;
    }
    const bool echoed = isEchoedHeader(t);
    if (!echoed)
        addContext(t);
    const bool coded = hasCode(t);
    // A line that names a recipient is finished here: name attaches its words itself where it has
    // any, and going on would add them a second time.
    if (!echoed && nameRecipient(t, coded))
        return;
    if (m_current >= 0) {
        TextRecipient& r = m_recipients[size_t(m_current)];
        // Lines right under a recipient tell its fate; after a blank line only a coded one does,
        // and only while the recipient has none.
        if ((!m_blankSinceRecipient && r.lines < kDiagnosticLines) || (coded && !r.coded)) {
            attach(r, t, coded);
            return;
        }
    }
    // The first line that gives a reason is kept until the first coded line replaces it; after
    // that nothing does. Lines attached to a recipient do not come this far.
    if (m_messageDiagnostic.isEmpty() || (coded && !m_messageCoded)) {
        if (coded || namesReason(t)) {
            m_messageDiagnostic = t.first(std::min<qsizetype>(t.size(), 1024)).toByteArray();
            m_messageCoded = coded;
        }
    }
}

const TextRecipient* TextScan::recipient(QByteArrayView address) const
{
    // The result points into m_recipients, so a later take that adds a recipient can invalidate
    // it.
    for (const TextRecipient& r : m_recipients)
        if (equalsNoCase(r.address, address))
            return &r;
    return nullptr;
}

QByteArray TextScan::stripHtml(QByteArrayView line)
{
    QByteArray out;
    bool inTag = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '<' && i + 1 < line.size() &&
            (std::isalpha(uchar(line[i + 1])) || line[i + 1] == '/' || line[i + 1] == '!')) {
            // "<a@b>" is an address, not a tag.
            const qsizetype close = line.sliced(i).indexOf('>');
            // Text up to the '>' that has an '@' and no blank is kept. An anchor tag with a mailto
            // link has a blank after its name and so is dropped as a tag.
            if (close > 0 && line.sliced(i, close).contains('@') && !line.sliced(i, close).contains(' ')) {
                out.append(c);
                continue;
            }
            inTag = true;
            continue;
        }
        if (inTag) {
            if (c == '>') {
                inTag = false;
                out.append(' ');
            }
            continue;
        }
        out.append(c);
    }
    out.replace("&lt;", "<");
    out.replace("&gt;", ">");
    out.replace("&nbsp;", " ");
    out.replace("&quot;", "\"");
    out.replace("&#64;", "@");
    // Last, so that an escaped entity is decoded only once: "&amp;lt;" becomes "&lt;", where
    // decoding the ampersand first would turn it into a bare "<".
    out.replace("&amp;", "&");
    return out;
}

void TextScan::addContext(QByteArrayView t)
{
    if (m_context.size() >= kContextBytes)
        return;
    m_context.append(t.first(std::min(t.size(), kContextBytes - m_context.size())));
    m_context.append('\n');
}

void TextScan::attach(TextRecipient& r, QByteArrayView text, bool coded)
{
    if (r.diagnostic.size() >= 2048)
        return;
    if (coded && !r.coded) {
        // The coded line leads: it is the server's own answer.
        r.codedLine = text.first(std::min<qsizetype>(text.size(), 1024)).toByteArray();
        // With "Sorry, it failed" stored, a first coded line "550 no mailbox" gives "550 no
        // mailbox Sorry, it failed". Later coded lines go to the end like the others.
        r.diagnostic = text.toByteArray() + (r.diagnostic.isEmpty() ? QByteArray() : ' ' + r.diagnostic);
        r.coded = true;
    } else {
        if (!r.diagnostic.isEmpty())
            r.diagnostic.append(' ');
        r.diagnostic.append(text);
    }
    r.diagnostic.truncate(2048);
    ++r.lines;
}

bool TextScan::nameRecipient(QByteArrayView t, bool coded)
{
    for (const TextAddress& a : addressesIn(t)) {
        const QByteArray lower = a.address.toByteArray().toLower();
        if (m_excluded.contains(lower) || isServiceAddress(a.address))
            continue;
        const QByteArrayView before = t.first(a.start);
        const QByteArrayView after = t.sliced(a.end);
        const QByteArray beforeLower = before.toByteArray().toLower();
        // Words that mark a sender, a contact or a link rule the address out. As `before` runs
        // from the start of the line, one such word also rules out the addresses further along.
        if (beforeLower.contains("from") || beforeLower.contains("sender") || beforeLower.contains("contact") ||
            beforeLower.contains("reply") || beforeLower.contains("http") || beforeLower.contains("mailto"))
            continue;
        const bool leads = !wordsBefore(before) || before.endsWith(">>> ") || before.endsWith("<<< ") ||
                           beforeLower.endsWith("smtp=") || beforeLower.endsWith("smtp:");
        const bool alone = leads && !wordsBefore(after.first(std::min<qsizetype>(after.size(), 2)));
        const bool failure = coded || namesReason(t);
        if (!(leads || alone || failure || recipientPhraseBefore(before)))
            continue;
        name(a.address, t, coded, leads && !wordsBefore(after.first(std::min<qsizetype>(after.size(), 40))));
        return true;
    }
    return false;
}

void TextScan::name(QByteArrayView address, QByteArrayView line, bool coded, bool alone)
{
    // An address met again, in any case of its letters, makes its entry current once more, so
    // lines under the second mention add to the same diagnostic.
    int index = -1;
    for (size_t i = 0; i < m_recipients.size(); ++i)
        if (equalsNoCase(m_recipients[i].address, address))
            index = int(i);
    if (index < 0) {
        if (int(m_recipients.size()) >= m_limits.recipients)
            return;
        m_recipients.push_back(
            {address.first(std::min<qsizetype>(address.size(), kRecipientBytes)).toByteArray(), {}, {}, false, 0});
        index = int(m_recipients.size()) - 1;
    }
    // An index is kept and not a pointer, since push_back can move the recipients.
    m_current = index;
    m_blankSinceRecipient = false;
    TextRecipient& r = m_recipients[size_t(index)];
    // The line itself tells the fate when it says more than the address.
    if (!alone)
        attach(r, line, coded);
}

bool subjectSaysFailure(QByteArrayView subject)
{
    const QByteArray lower = subject.toByteArray().toLower();
    for (const char* w :
         {"undeliver",     "undelivered",   "delivery fail",      "delivery status",  "failure notice",
          "returned mail", "mail delivery", "not delivered",      "delivery problem", "could not be delivered",
          "nondeliver",    "non-deliver",   "non remis",          "unzustellbar",     "delivery notification",
          "rejected",      "bounce",        "warning: could not", "delayed mail",     "delivery delayed"})
        if (lower.contains(w))
            return true;
    return false;
}

bool subjectSaysAutoReply(QByteArrayView subject)
{
    // toLower changes only ASCII letters, so the accented phrase below is spelled in UTF-8 bytes
    // and matches a subject already decoded to UTF-8, with the accented letter in lower case.
    const QByteArray lower = subject.toByteArray().toLower();
    for (const char* w : {"out of office", "out of the office", "automatic reply", "auto-reply", "autoreply",
                          "auto reply", "auto response", "autoresponse", "abwesenheit", "vacation", "away from",
                          "on leave", "r\xc3\xa9ponse automatique", "automatische antwort", "automatisch antwoord",
                          "respuesta autom", "autosvar", "fuera de la oficina", "absence"})
        if (lower.contains(w))
            return true;
    // Only at the start: "Auto: away today" counts, "Parts for my auto: offer" does not.
    return lower.startsWith("auto:");
}

bool saysVacation(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    for (const char* w : {"out of office", "out of the office", "vacation", "holiday", "away from", "on leave",
                          "abwesen", "absence", "absent", "urlaub", "cong\xc3\xa9", "vacances", "annual leave"})
        if (lower.contains(w))
            return true;
    return false;
}

bool saysDelayed(QByteArrayView text)
{
    // The phrases are matched byte for byte with single blanks, so one that is broken by a line
    // end in the text is not found.
    const QByteArray lower = text.toByteArray().toLower();
    for (const char* w :
         {"will continue", "still trying", "not yet been delivered", "will be retried", "will retry", "keep trying",
          "continue trying", "no action is required", "delivery delayed", "has been delayed", "delayed mail",
          "still being retried", "do not need to resend", "(delay)"})
        if (lower.contains(w))
            return true;
    return false;
}

QByteArray feedbackReason(QByteArrayView type)
{
    const QByteArray t = trimmed(type).toByteArray().toLower();
    for (const char* known : {"abuse", "fraud", "virus", "other", "not-spam", "auth-failure"})
        if (t == known)
            return t;
    // An empty type ends here too, so the result is one of the six words above.
    return "other";
}

} // namespace mailshell::bounce
