#include "BounceReader.h"

#include "BounceMime.h"
#include "BounceText.h"
#include "NoticeText.h"
#include "ReportFields.h"
#include "core/text/FieldText.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace mailshell {

QByteArray sourceWord(BounceSource source)
{
    switch (source) {
    case BounceSource::Report: return "report";
    case BounceSource::Feedback: return "feedback";
    case BounceSource::Header: return "header";
    case BounceSource::Text: return "text";
    case BounceSource::None: break;
    }
    return "none";
}

using namespace bounce;

namespace {

// A line with its NUL bytes read as blanks, as the sweep's scanner reads them; `storage` holds the
// copy when one is needed.
QByteArrayView withoutNuls(QByteArrayView line, QByteArray& storage)
{
    if (!line.contains('\0'))
        return line;
    storage = line.toByteArray();
    storage.replace('\0', ' ');
    return storage;
}

} // namespace

class BounceReader::Impl {
public:
    // The parts keep a reference to the limits: to this reader's own copy, which lives as long as
    // they do (the caller's limits may be a temporary).
    Impl(const BounceLimits& limits, int nesting)
        : m_limits(limits)
        , m_split(m_limits.lineBytes)
        , m_top(m_limits.headerBytes)
        , m_part(m_limits.headerBytes)
        , m_report(m_limits)
        , m_feedback(m_limits)
        , m_text(m_limits)
        , m_nesting(nesting)
    {
    }

    void feed(QByteArrayView bytes)
    {
        m_split.feed(bytes, [this](QByteArrayView line) { physicalLine(line); });
    }

    void takeLine(QByteArrayView line)
    {
        feed(line);
        m_split.endLine([this](QByteArrayView l) { physicalLine(l); });
    }

    std::vector<BounceRecipient> finish();

private:
    enum class Zone { TopHeaders, PartHeaders, Body };
    enum class Role { Skip, Text, Html, Report, Feedback, Embedded };

    void physicalLine(QByteArrayView line)
    {
        QByteArray blanked;
        line = withoutNuls(line, blanked);
        if (!m_boundaries.empty() && line.startsWith("--") && boundaryLine(line))
            return;
        switch (m_zone) {
        case Zone::TopHeaders:
            if (line.isEmpty())
                endHeaders(m_top, true);
            else
                m_top.take(line);
            return;
        case Zone::PartHeaders:
            if (line.isEmpty()) {
                endHeaders(m_part, false);
                return;
            }
            if (m_partHeaderLines == 0 && !fieldLine(line) && !isBlank(line[0])) {
                // A part without its header block: plain text from its first line on.
                endHeaders(m_part, false);
                bodyLine(line);
                return;
            }
            ++m_partHeaderLines;
            m_part.take(line);
            return;
        case Zone::Body: bodyLine(line); return;
        }
    }

    bool boundaryLine(QByteArrayView line)
    {
        const QByteArrayView rest = line.sliced(2);
        for (int k = int(m_boundaries.size()) - 1; k >= 0; --k) {
            const QByteArray& b = m_boundaries[size_t(k)];
            if (!rest.startsWith(b))
                continue;
            const QByteArrayView tail = rest.sliced(b.size());
            const bool closing = tail.startsWith("--");
            if (!closing && !trimmed(tail).isEmpty())
                continue;
            endBody();
            m_boundaries.resize(size_t(k) + 1);
            if (closing) {
                m_boundaries.pop_back();
                m_zone = Zone::Body;
                m_role = Role::Skip; // the epilogue
            } else {
                m_zone = Zone::PartHeaders;
                m_part = HeaderBlock(m_limits.headerBytes);
                m_partHeaderLines = 0;
            }
            return true;
        }
        return false;
    }

    void endHeaders(const HeaderBlock& headers, bool top)
    {
        const ContentType ct = contentType(headers.value("content-type"));
        if (top) {
            m_topType = ct;
            prepareText();
        }
        m_zone = Zone::Body;
        m_decoder.emplace(encodingOf(headers.value("content-transfer-encoding")), m_limits.lineBytes);
        m_role = Role::Skip;
        if (ct.type == "multipart") {
            if (!ct.boundary.isEmpty() && int(m_boundaries.size()) < m_limits.multipartDepth)
                m_boundaries.push_back(ct.boundary.left(200));
            return; // the preamble is passed over
        }
        if (ct.type == "message" && (ct.subtype == "delivery-status" || ct.subtype == "global-delivery-status")) {
            m_role = Role::Report;
            m_sawReportPart = true;
        } else if (ct.type == "message" && ct.subtype == "feedback-report") {
            m_role = Role::Feedback;
            m_sawFeedbackPart = true;
        } else if ((ct.type == "message" &&
                    (ct.subtype == "rfc822" || ct.subtype == "global" || ct.subtype == "global-headers")) ||
                   (ct.type == "text" && ct.subtype == "rfc822-headers")) {
            m_role = Role::Embedded;
            m_text.stop(); // the returned message: the notice's own words are over
            // Read as a message of its own: its header block names whom it went to, and a gateway
            // may have wrapped a whole delivery report in it.
            if (!m_nested && m_nesting < kNestedMessages)
                m_nested = std::make_unique<Impl>(m_limits, m_nesting + 1);
        } else if (ct.type.isEmpty() || ct.type == "text") {
            if (!m_text.stopped())
                m_role = ct.subtype == "html" ? Role::Html : Role::Text;
        }
    }

    void prepareText()
    {
        // The notice's own sender and addressee are not the recipients it reports on.
        for (const char* name : {"from", "to", "return-path", "reply-to", "sender"})
            if (const QByteArray* v = m_top.value(name))
                for (const TextAddress& a : addressesIn(*v))
                    m_text.exclude(a.address);
    }

    void bodyLine(QByteArrayView line)
    {
        if (m_role == Role::Skip || !m_decoder)
            return;
        m_decoder->line(line, [this](QByteArrayView decoded) { decodedLine(decoded); });
    }

    void endBody()
    {
        if (m_decoder && m_role != Role::Skip)
            m_decoder->end([this](QByteArrayView decoded) { decodedLine(decoded); });
        if (m_role == Role::Embedded && m_nested)
            m_nestedDone = true; // one returned message is read
        m_decoder.reset();
        m_role = Role::Skip;
    }

    void decodedLine(QByteArrayView line)
    {
        QByteArray blanked;
        line = withoutNuls(line, blanked);
        switch (m_role) {
        case Role::Text:
        case Role::Html: m_text.take(line, m_role == Role::Html); return;
        case Role::Report: m_report.take(line); return;
        case Role::Feedback: m_feedback.take(line); return;
        case Role::Embedded:
            if (m_nested && !m_nestedDone)
                m_nested->takeLine(line);
            return;
        case Role::Skip: return;
        }
    }

    BounceRecipient reportRow(const ReportFields::Group& group) const;
    void fillFromText(BounceRecipient& row, const TextRecipient* said) const;
    std::vector<BounceRecipient> complaintRows() const;
    bool isAutoReply() const;

    const BounceLimits m_limits;
    LineSplitter m_split;
    Zone m_zone = Zone::TopHeaders;
    HeaderBlock m_top;
    HeaderBlock m_part;
    int m_partHeaderLines = 0;
    ContentType m_topType;
    std::vector<QByteArray> m_boundaries;
    Role m_role = Role::Skip;
    std::optional<BodyDecoder> m_decoder;
    ReportFields m_report;
    ReportFields m_feedback;
    TextScan m_text;
    int m_nesting = 0;
    std::unique_ptr<Impl> m_nested; // the returned message, read as a message of its own
    bool m_nestedDone = false;
    bool m_sawReportPart = false;
    bool m_sawFeedbackPart = false;
    bool m_finished = false;
};

BounceRecipient BounceReader::Impl::reportRow(const ReportFields::Group& g) const
{
    BounceRecipient row;
    row.found = BounceSource::Report;
    // The final recipient as a mail address; an X.400 or other form only when the original
    // recipient is not a mail address either.
    const QByteArray* final = g.value("final-recipient");
    const QByteArray* original = g.value("original-recipient");
    if (final && isMailAddressType(*final))
        row.recipient = reportAddress(*final);
    if (row.recipient.isEmpty() && original && isMailAddressType(*original))
        row.recipient = reportAddress(*original);
    if (row.recipient.isEmpty() && final)
        row.recipient = reportAddress(*final);
    if (row.recipient.isEmpty() && original)
        row.recipient = reportAddress(*original);
    if (row.recipient.isEmpty())
        if (const QByteArray* v = g.value("x-actual-recipient"))
            row.recipient = reportAddress(*v);
    if (const QByteArray* v = g.value("action")) {
        const QByteArrayView a = trimmed(*v);
        qsizetype end = 0;
        while (end < a.size() && std::isalpha(uchar(a[end])))
            ++end;
        row.action = a.first(std::min<qsizetype>(end, 32)).toByteArray().toLower();
    }
    QByteArrayView diagnostic;
    if (const QByteArray* v = g.value("diagnostic-code"))
        diagnostic = afterType(*v);
    std::optional<StatusCode> status;
    QByteArray statusWords; // a comment after the code: "5.0.0 (recipient reached disk quota)"
    if (const QByteArray* v = g.value("status")) {
        status = leadingStatusCode(*v);
        if (status)
            statusWords = trimmed(*v)
                              .sliced(std::min<qsizetype>(trimmed(*v).size(), status->text().size()))
                              .trimmed()
                              .toByteArray();
    }
    if (!status)
        status = findStatusCode(diagnostic);
    const std::optional<int> reply = findReplyCode(diagnostic.first(std::min<qsizetype>(diagnostic.size(), 200)));
    if (const QByteArray* v = g.value("remote-mta"))
        row.remote = afterType(*v).first(std::min<qsizetype>(afterType(*v).size(), kRemoteBytes)).toByteArray();
    if (row.remote.isEmpty())
        row.remote = hostInText(diagnostic);
    QByteArray said = diagnostic.toByteArray();
    if (said.isEmpty()) {
        // A report without the server's words: the notice's own, about this address or at all.
        const TextRecipient* r = row.recipient.isEmpty() ? nullptr : m_text.recipient(row.recipient);
        said = r && !r->diagnostic.isEmpty() ? r->diagnostic : m_text.messageDiagnostic();
    }
    if (status)
        row.status = status->text();
    std::optional<int> replyCode = reply;
    if (!replyCode && diagnostic.isEmpty())
        replyCode = findReplyCode(said);
    if (!status && diagnostic.isEmpty())
        if (const auto s = findStatusCode(said)) {
            status = s;
            row.status = s->text();
        }
    if (replyCode)
        row.reply = QByteArray::number(*replyCode);
    row.diagnostic = diagnosticText(said, m_limits.diagnosticChars);
    if (row.action == "delayed") {
        row.kind = BounceKind::Delayed;
        row.reason = status ? statusReason(*status) : QByteArray();
        if (row.reason.isEmpty())
            row.reason = textReason(said);
        if (row.reason.isEmpty())
            row.reason = "queued";
    } else if (row.action == "delivered" || row.action == "relayed" || row.action == "expanded") {
        row.kind = BounceKind::Delivered;
        row.reason = row.action;
    } else {
        const Verdict v = failureVerdict(status, replyCode, said.isEmpty() ? statusWords : said,
                                         statusWords + '\n' + m_text.context());
        row.kind = v.kind;
        row.reason = v.reason;
    }
    return row;
}

void BounceReader::Impl::fillFromText(BounceRecipient& row, const TextRecipient* said) const
{
    const QByteArray diagnostic = said && !said->diagnostic.isEmpty() ? said->diagnostic : m_text.messageDiagnostic();
    const auto status = findStatusCode(diagnostic);
    const auto reply = findReplyCode(diagnostic);
    if (status)
        row.status = status->text();
    if (reply)
        row.reply = QByteArray::number(*reply);
    row.remote = hostInText(diagnostic);
    row.diagnostic = diagnosticText(diagnostic, m_limits.diagnosticChars);
    // The server's coded answer tells the reason before the words around it.
    const QByteArray& answer = said && !said->codedLine.isEmpty() ? said->codedLine : diagnostic;
    const Verdict v = failureVerdict(status, reply, answer, diagnostic + '\n' + m_text.context());
    row.kind = v.kind;
    row.reason = v.reason;
    // A warning that the server goes on trying, without a permanent code, is no failure yet.
    const bool permanent = (status && status->klass == 5) || (!status && reply && *reply / 100 == 5);
    if (!permanent && saysDelayed(m_top.valueOr("subject") + '\n' + m_text.context())) {
        row.kind = BounceKind::Delayed;
        if (reasonKind(row.reason) != BounceKind::Soft || row.reason == "expired" || row.reason == "temporary")
            row.reason = "queued";
    }
}

std::vector<BounceRecipient> BounceReader::Impl::complaintRows() const
{
    QByteArray type;
    std::vector<QByteArray> addresses;
    const auto addAll = [&](QByteArrayView name) {
        for (const Field& f : m_feedback.message().fields)
            if (f.name == name) {
                const QByteArray a = reportAddress(f.value);
                if (!a.isEmpty())
                    addresses.push_back(a);
            }
    };
    if (const QByteArray* v = m_feedback.message().value("feedback-type"))
        type = *v;
    addAll("original-rcpt-to");
    if (addresses.empty())
        addAll("removal-recipient");
    if (addresses.empty() && m_nested)
        if (const QByteArray* to = m_nested->m_top.value("to"))
            for (const TextAddress& a : addressesIn(*to))
                addresses.push_back(a.address.toByteArray());
    std::vector<BounceRecipient> rows;
    QSet<QByteArray> seen;
    for (const QByteArray& a : addresses) {
        if (seen.contains(a.toLower()) || int(rows.size()) >= m_limits.recipients)
            continue;
        seen.insert(a.toLower());
        BounceRecipient row;
        row.recipient = a.left(kRecipientBytes);
        row.found = BounceSource::Feedback;
        rows.push_back(row);
    }
    if (rows.empty())
        rows.emplace_back();
    for (BounceRecipient& row : rows) {
        row.kind = BounceKind::Complaint;
        row.reason = feedbackReason(type);
        if (!type.isEmpty())
            row.diagnostic = diagnosticText("Feedback-Type: " + type, m_limits.diagnosticChars);
    }
    return rows;
}

bool BounceReader::Impl::isAutoReply() const
{
    const QByteArray autoSubmitted = m_top.valueOr("auto-submitted").trimmed().toLower();
    const QByteArray precedence = m_top.valueOr("precedence").trimmed().toLower();
    const QByteArray subject = m_top.valueOr("subject");
    const bool marked = autoSubmitted.startsWith("auto-replied") || m_top.value("x-autoreply") ||
                        m_top.value("x-autorespond") || m_top.value("x-autoresponder") || precedence == "auto_reply" ||
                        subjectSaysAutoReply(subject);
    if (!marked)
        return false;
    // Mail servers mark their failure notices auto-replied too.
    const QByteArray from = headerAddress(m_top.valueOr("from"));
    return !isServiceAddress(from) && !subjectSaysFailure(subject) && !m_top.value("x-failed-recipients") &&
           m_topType.subtype != "report";
}

std::vector<BounceRecipient> BounceReader::Impl::finish()
{
    if (!m_finished) {
        m_split.flush([this](QByteArrayView line) { physicalLine(line); });
        endBody();
        m_finished = true;
    }
    if (m_sawFeedbackPart || m_topType.reportType == "feedback-report")
        return complaintRows();

    std::vector<BounceRecipient> rows;
    QSet<QByteArray> seen;
    const auto add = [&](BounceRecipient row) {
        if (int(rows.size()) >= m_limits.recipients)
            return;
        const QByteArray key = row.recipient.toLower();
        if (!key.isEmpty() && seen.contains(key))
            return;
        seen.insert(key);
        rows.push_back(std::move(row));
    };
    for (const ReportFields* report : std::array<const ReportFields*, 2>{&m_report, &m_text.inlineReport()})
        for (const ReportFields::Group& g : report->recipients())
            add(reportRow(g));
    if (!rows.empty())
        return rows;
    // A report that a gateway forwarded inside a message of its own.
    if (m_nested)
        for (BounceRecipient& row : m_nested->finish())
            if (row.found == BounceSource::Report)
                add(std::move(row));
    if (!rows.empty())
        return rows;

    if (const QByteArray* failed = m_top.value("x-failed-recipients")) {
        for (const TextAddress& a : addressesIn(*failed)) {
            BounceRecipient row;
            row.recipient = a.address.first(std::min<qsizetype>(a.address.size(), kRecipientBytes)).toByteArray();
            row.found = BounceSource::Header;
            fillFromText(row, m_text.recipient(row.recipient));
            add(std::move(row));
        }
        if (!rows.empty())
            return rows;
    }

    if (isAutoReply()) {
        BounceRecipient row;
        row.recipient = headerAddress(m_top.valueOr("from")).left(kRecipientBytes);
        row.found = row.recipient.isEmpty() ? BounceSource::None : BounceSource::Header;
        row.kind = BounceKind::AutoReply;
        row.reason = saysVacation(m_top.valueOr("subject") + '\n' + m_text.context()) ? "vacation" : "auto-replied";
        row.diagnostic = diagnosticText(m_top.valueOr("subject"), m_limits.diagnosticChars);
        return {row};
    }

    for (const TextRecipient& r : m_text.recipients()) {
        BounceRecipient row;
        row.recipient = r.address;
        row.found = BounceSource::Text;
        fillFromText(row, &r);
        add(std::move(row));
    }
    if (!rows.empty())
        return rows;

    BounceRecipient none;
    fillFromText(none, nullptr);
    none.found = BounceSource::None;
    return {none};
}

BounceReader::BounceReader(const BounceLimits& limits)
    : d(std::make_unique<Impl>(limits, 0))
{
}

BounceReader::~BounceReader() = default;

void BounceReader::feed(QByteArrayView bytes)
{
    d->feed(bytes);
}

void BounceReader::takeLine(QByteArrayView line)
{
    d->takeLine(line);
}

std::vector<BounceRecipient> BounceReader::finish()
{
    std::vector<BounceRecipient> rows = d->finish();
    // A row whose recipient could not be named says that none was found.
    for (BounceRecipient& row : rows)
        if (row.recipient.isEmpty())
            row.found = BounceSource::None;
    return rows;
}

std::vector<BounceRecipient> readBounce(QByteArrayView message, const BounceLimits& limits)
{
    BounceReader reader(limits);
    reader.feed(message);
    return reader.finish();
}

} // namespace mailshell
