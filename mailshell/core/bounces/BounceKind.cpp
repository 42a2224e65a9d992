/*
 * Turns the codes and wording of a failure report into one reason word, and that word into a kind.
 * The scanners findStatusCode, leadingStatusCode and findReplyCode pull codes out of free text;
 * failureVerdict takes such codes with the texts, asks statusReason first and textReason second
 * for a reason, and has reasonKind translate it. Reason words are plain strings shared by
 * statusReason, the phrase table and reasonKind, so a word added or renamed in one has to be
 * followed up in the others. The tables are constant once built, and nothing is remembered between
 * calls.
 */
#include "BounceKind.h"

#include "PhraseSet.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace mailshell {

namespace {

// Read in both directions, by kindWord and kindFromWord, so that a written word reads back as the
// same kind. A kind left out here would be written as "unknown", and the array size has to grow
// with the list.
constexpr std::array<std::pair<BounceKind, const char*>, 8> kKindWords{{
    {BounceKind::Hard, "hard"},
    {BounceKind::Soft, "soft"},
    {BounceKind::Refused, "refused"},
    {BounceKind::Complaint, "complaint"},
    {BounceKind::AutoReply, "auto-reply"},
    {BounceKind::Delayed, "delayed"},
    {BounceKind::Delivered, "delivered"},
    {BounceKind::Unknown, "unknown"},
}};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Compares plain ASCII ranges, so bytes above 127 count as neither letter nor digit whatever the
// locale, and a code next to one still stands alone.
bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads one to three digits at `at`; the number and the place behind them.
std::optional<std::pair<int, qsizetype>> digits(QByteArrayView text, qsizetype at)
{
    int value = 0;
    qsizetype i = at;
    // The bounds check comes first, so a start at the very end of the text is allowed and simply
    // reads nothing.
    while (i < text.size() && isDigit(text[i]) && i - at < 3)
        value = value * 10 + (text[i++] - '0');
    // A fourth digit rejects the number instead of cutting it: "1234" gives nothing, not 123.
    if (i == at || (i < text.size() && isDigit(text[i])))
        return std::nullopt;
    return std::pair{value, i};
}

// Reads a whole code that starts exactly at `at`, returning it with the place behind it. What
// stands before `at` is not looked at; findStatusCode checks that itself.
std::optional<std::pair<StatusCode, qsizetype>> statusAt(QByteArrayView text, qsizetype at)
{
    // Read without a bounds check: `at` must lie inside the text, so callers rule out an empty
    // text first.
    const char c = text[at];
    if (c != '2' && c != '4' && c != '5')
        return std::nullopt;
    if (at + 1 >= text.size() || text[at + 1] != '.')
        return std::nullopt;
    const auto subject = digits(text, at + 2);
    if (!subject || subject->second >= text.size() || text[subject->second] != '.')
        return std::nullopt;
    const auto detail = digits(text, subject->second + 1);
    if (!detail)
        return std::nullopt;
    const qsizetype end = detail->second;
    // Not the start of a longer dotted number ("5.1.1.4" of an address).
    if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1]))
        return std::nullopt;
    // "5.1.1a" and "5.1.1_x" are parts of a longer token. A closing full stop, as in "5.1.1.", has
    // passed the test above because no digit follows it.
    if (end < text.size() && (isAlnum(text[end]) || text[end] == '_'))
        return std::nullopt;
    return std::pair{StatusCode{c - '0', subject->first, detail->first}, end};
}

// Plain substring search that respects case: the text must already be in lower case, and so must
// the words.
bool containsAny(const QByteArray& lower, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (lower.contains(w))
            return true;
    return false;
}

} // namespace

QByteArray kindWord(BounceKind kind)
{
    for (const auto& [k, word] : kKindWords)
        if (k == kind)
            return word;
    // Reached only for a value that the table does not hold.
    return "unknown";
}

// The whole word has to match, apart from case: surrounding blanks or an empty word give nothing,
// which differs from the word "unknown", a kind of its own.
std::optional<BounceKind> kindFromWord(QByteArrayView word)
{
    for (const auto& [k, w] : kKindWords)
        if (word.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0)
            return k;
    return std::nullopt;
}

// Exact match, case included, unlike kindFromWord. "permanent" is not listed and so comes out as
// Unknown, the same kind failureVerdict gives it directly.
BounceKind reasonKind(QByteArrayView reason)
{
    // The size must equal the number of entries. A spare slot would hold a null word, which
    // compares equal to an empty reason, and the zero kind, which is Hard.
    static const std::array<std::pair<const char*, BounceKind>, 19> kinds{{
        {"user-unknown", BounceKind::Hard},  {"domain-unknown", BounceKind::Hard},
        {"moved", BounceKind::Hard},         {"bad-address", BounceKind::Hard},
        {"mailbox-full", BounceKind::Soft},  {"disabled", BounceKind::Soft},
        {"expired", BounceKind::Soft},       {"greylisted", BounceKind::Soft},
        {"rate-limited", BounceKind::Soft},  {"network-error", BounceKind::Soft},
        {"system-error", BounceKind::Soft},  {"temporary", BounceKind::Soft},
        {"spam", BounceKind::Refused},       {"virus", BounceKind::Refused},
        {"reputation", BounceKind::Refused}, {"authentication", BounceKind::Refused},
        {"relaying", BounceKind::Refused},   {"size", BounceKind::Refused},
        {"policy", BounceKind::Refused},
    }};
    for (const auto& [word, kind] : kinds)
        if (reason == QByteArrayView(word))
            return kind;
    return BounceKind::Unknown;
}

// Writes the numbers, not the original digits: a code read from "5.01.1" comes out as "5.1.1".
QByteArray StatusCode::text() const
{
    return QByteArray::number(klass) + '.' + QByteArray::number(subject) + '.' + QByteArray::number(detail);
}

std::optional<StatusCode> findStatusCode(QByteArrayView text)
{
    // The bound keeps `i` inside the text, as statusAt requires, and skips the loop for texts too
    // short to hold a code. statusAt checks the places further on.
    for (qsizetype i = 0; i + 4 < text.size() + 1; ++i) {
        if (i > 0) {
            const char before = text[i - 1];
            if (isAlnum(before) || before == '.' || before == '-' || before == '_')
                continue;
        }
        if (auto found = statusAt(text, i))
            return found->first;
    }
    return std::nullopt;
}

// Looks at the start alone, after blanks: "550 5.1.1" gives nothing here, while findStatusCode
// finds the 5.1.1 in it.
std::optional<StatusCode> leadingStatusCode(QByteArrayView text)
{
    text = text.trimmed();
    // statusAt reads its first character unchecked, so an empty text must not reach it.
    if (text.isEmpty())
        return std::nullopt;
    if (auto found = statusAt(text, 0))
        return found->first;
    return std::nullopt;
}

// Tries each position in turn and returns the first that passes the tests on the digits, on the
// character before and on what follows. Success codes such as 250 are returned too; failureVerdict
// sets them aside.
std::optional<int> findReplyCode(QByteArrayView text)
{
    for (qsizetype i = 0; i + 3 <= text.size(); ++i) {
        const char a = text[i], b = text[i + 1], c = text[i + 2];
        // With these ranges the result lies between 200 and 559, so numbers such as 587 or 465 are
        // passed over.
        if ((a != '2' && a != '4' && a != '5') || b < '0' || b > '5' || !isDigit(c))
            continue;
        if (i > 0) {
            const char before = text[i - 1];
            // A reply stands alone: after a blank, a bracket, a colon or qmail's and Exchange's '#'.
            if (isAlnum(before) || before == '.' || before == '-' || before == '+' || before == '/' || before == '_' ||
                before == '=' || before == '@')
                continue;
        }
        const qsizetype end = i + 3;
        // A code that ends the text needs no further test.
        if (end < text.size()) {
            const char after = text[end];
            if (after != ' ' && after != '-' && after != '\t')
                continue;
            // "550-5.1.1" and "550-Mailbox" are replies; "400-8899" of a telephone number is not.
            if (after == '-' && end + 1 < text.size()) {
                const char next = text[end + 1];
                // A digit behind the hyphen is accepted only where a full status code starts
                // there; otherwise a letter or a blank must follow. So "550--" is passed over,
                // while a hyphen that ends the text is accepted.
                if (isDigit(next) ? !statusAt(text, end + 1) : !isAlnum(next) && next != ' ')
                    continue;
            }
        }
        return (a - '0') * 100 + (b - '0') * 10 + (c - '0');
    }
    return std::nullopt;
}

// The class is deliberately left out: 4.2.2 and 5.2.2 both give mailbox-full, and failureVerdict
// weighs the class afterwards. An empty result is no error but hands the choice to the wording, so
// a detail should be listed only if it settles the reason alone.
QByteArray statusReason(const StatusCode& s)
{
    switch (s.subject) {
    case 1:
        switch (s.detail) {
        case 1: return "user-unknown";
        case 2:
        case 10: // a domain that accepts no mail (null MX, RFC 7505)
            return "domain-unknown";
        case 3: return "bad-address";
        case 6: return "moved";
        case 7:
        case 8: return "policy"; // the sender's address, not the recipient's
        default: return {};
        }
    case 2:
        switch (s.detail) {
        case 1: return "disabled";
        case 2: return "mailbox-full";
        case 3: return "size";
        case 4: return "system-error";
        default: return {};
        }
    case 3:
        switch (s.detail) {
        case 1:
        case 2:
        case 5: return "system-error";
        case 4: return "size";
        default: return {};
        }
    case 4:
        switch (s.detail) {
        case 1:
        case 2:
        case 3: return "network-error";
        case 4: // unable to route: the domain has no mail server
            return "domain-unknown";
        case 6: return "system-error";
        case 7: return "expired";
        default: return {};
        }
    // The other details of this subject stay empty, so that the wording or the class decides.
    case 5: return s.detail == 3 ? "policy" : QByteArray();
    case 6: return {};
    case 7:
        // A listed detail overrides the wording. Detail 1 is not listed, so for 5.7.1 the
        // diagnostic's words choose between spam, reputation, relaying and the rest.
        switch (s.detail) {
        // Makes 5.7.13 a soft failure in spite of its class 5, since the kind follows from the
        // reason.
        case 13: return "disabled";
        // These two can make the verdict hard, unlike the other details of this subject.
        case 17:
        case 18: return "moved";
        case 7:
        case 8:
        case 9:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 29: return "authentication";
        case 16: return "size";
        case 28: return "rate-limited";
        default: return {};
        }
    default: return {};
    }
}

namespace {

// The words that name each reason, in the order their reasons take precedence: the refusals of a
// working address first (a spam filter's text often says the mailbox is "unavailable" as well),
// then the mailbox's own state, then the address, then the rest.
struct ReasonWords {
    // Must be a word that reasonKind knows; another one would make the verdict Unknown.
    const char* reason;
    std::vector<QByteArray> words;
};

// Built on the first call and kept until the program ends, so the reference stays valid. A group's
// index is its rank and also the tag that reasonGroup returns.
const std::vector<ReasonWords>& reasonWords()
{
    // Groups share wording, so moving one changes verdicts. "domain does not exist" also contains
    // "does not exist" of user-unknown, and "expired account" contains "expired"; the more telling
    // group stands earlier. The broad words of policy, such as "denied" and "rejected", come near
    // the end so that "relay access denied" is named relaying.
    static const std::vector<ReasonWords> table{
        {"virus", {"virus", "malware", "infected"}},
        {"authentication", {"spf", "dkim", "dmarc", "unauthenticated", "authentication", "not authenticated"}},
        {"reputation",
         {"blacklist",
          "blocklist",
          "black list",
          "block list",
          "spamhaus",
          "dnsbl",
          "rbl",
          "spamcop",
          "sorbs",
          "barracuda",
          "reputation",
          "blocked using",
          "is listed",
          "are listed",
          "listed on",
          "been listed",
          "currently listed",
          "client host rejected",
          "ip address rejected",
          "bad reputation"}},
        {"spam",
         {"spam", "junk mail", "unsolicited", "bulk mail", "content rejected", "message content", "suspicious"}},
        {"relaying",
         {"relay access", "relaying", "relay denied", "relay not permitted", "unable to relay",
          "not permitted to relay", "relay prohibited", "no relay", "relay not allowed"}},
        {"size",
         {"too large", "too big", "message size", "size limit", "exceeds the maximum size", "exceeds size",
          "maximum message size", "message length exceeds"}},
        {"mailbox-full",
         {"mailbox full", "mailbox is full", "quota", "over the limit", "storage", "full mailbox", "mailbox size",
          "mail box full", "mailfolder is full", "insufficient disk", "out of space", "exceeded its size",
          "user is over", "disk full", "space not enough", "not enough space", "box space"}},
        {"disabled",
         {"disabled", "suspended", "inactive", "deactivated", "not active", "account is locked", "account locked",
          "mailbox is locked", "frozen", "expired account", "account has been closed", "account is closed",
          "blocked account"}},
        {"greylisted", {"greylist", "graylist", "grey list", "gray list", "greylisted"}},
        {"rate-limited",
         {"rate limit", "too many connections", "too many messages", "too many mails", "too many emails",
          "too many concurrent", "too many sessions", "too many requests", "throttl", "rate exceeded", "rate of"}},
        {"expired",
         {"retry timeout", "retry time", "delivery time expired", "message expired", "too long",
          "could not be delivered for", "attempts", "not been collected", "aborted after", "expired",
          "time limit exceeded", "has been delayed for"}},
        {"moved", {"has moved", "moved to", "changed address", "no longer at", "forwarding address"}},
        {"domain-unknown",
         {"host unknown",
          "unknown host",
          "domain not found",
          "unrouteable",
          "unroutable",
          "no such domain",
          "domain does not exist",
          "domain doesn't exist",
          "nxdomain",
          "unknown domain",
          "domain unknown",
          "host not found",
          "no mx",
          "null mx",
          "name or service not known",
          "domain name not found",
          "does not accept mail",
          "non-existent host",
          "nonexistent domain",
          "no valid mx",
          "bad destination system",
          "domain is not",
          "unable to resolve",
          "mx records point to"}},
        {"user-unknown",
         {"user unknown",
          "unknown user",
          "no such user",
          "user not found",
          "does not exist",
          "doesn't exist",
          "no such mailbox",
          "mailbox unavailable",
          "invalid recipient",
          "recipient unknown",
          "unknown recipient",
          "recipient not found",
          "not found",
          "no mailbox",
          "invalid mailbox",
          "mailbox not found",
          "addressee unknown",
          "unknown local part",
          "unknown address",
          "address unknown",
          "no such recipient",
          "not a valid",
          "invalid address",
          "bad destination mailbox",
          "not listed",
          "no account",
          "doesn't have",
          "does not have",
          "not known",
          "no such address",
          "mailbox unknown",
          "unknown mailbox",
          "user doesn't",
          "not exist",
          "no user",
          "no such person",
          "recipient rejected",
          "address rejected",
          "not a known",
          "isn't valid",
          "is not valid",
          "undeliverable address",
          "unknown or illegal",
          "no longer",
          "rejected: user",
          "mailbox does not",
          "account does not",
          "not recognized",
          "not recognised",
          "unknown recipient",
          "invalid final delivery",
          "n'existe pas",
          "existiert nicht",
          "no existe",
          "unbekannt",
          "inexistant",
          "sconosciuto"}},
        {"bad-address", {"bad address", "syntax", "malformed", "illegal address"}},
        {"network-error",
         {"connection refused", "connection timed out", "timed out", "no route", "unreachable", "lost connection",
          "connection reset", "could not connect", "network", "connect to"}},
        {"system-error",
         {"system error", "internal error", "local error", "temporary failure", "temporarily unavailable",
          "temporary error", "resources", "server error", "service unavailable", "loop", "configuration error",
          "misconfigured", "command died", "too many hops", "hop count"}},
        {"policy",
         {"policy", "denied", "not allowed", "blocked", "prohibited", "refused", "rejected", "not permitted",
          "administrative", "restricted", "banned", "not accepted", "access denied", "not accepting mail"}},
        {"temporary", {"try again later", "please retry", "deferred", "will retry", "will be retried"}},
    };
    return table;
}

// The place in the table of the first reason a text's words name, INT_MAX for none; with `any`, of
// a reason it names. Compared without regard to case, the text read once.
int reasonGroup(QByteArrayView text, bool any)
{
    // Built once from the table. Each phrase is tagged with its group's index, so the smallest tag
    // found is the reason that takes precedence.
    static const PhraseSet words = [] {
        std::vector<std::pair<QByteArray, int>> phrases;
        const auto& table = reasonWords();
        for (int g = 0; g < int(table.size()); ++g)
            for (const QByteArray& w : table[size_t(g)].words)
                phrases.push_back({w, g});
        return PhraseSet(phrases);
    }();
    return words.smallestTag(text, any);
}

} // namespace

QByteArray textReason(QByteArrayView text)
{
    // Needs the smallest index, hence `any` is false. It points into the same table the tags came
    // from, and INT_MAX has to be ruled out before it is used as an index.
    const int best = reasonGroup(text, false);
    return best == INT_MAX ? QByteArray() : QByteArray(reasonWords()[size_t(best)].reason);
}

bool namesReason(QByteArrayView text)
{
    // Which reason it is does not matter here, so a tag of any matching group will do.
    return reasonGroup(text, true) != INT_MAX;
}

bool saysTemporary(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    // "temporar" is a stem that covers "temporary" and "temporarily". The list is wider than the
    // phrases of the reason "temporary": a bare "try again" names no reason there but still marks
    // the failure as passing.
    return containsAny(lower, {"try again", "temporar", "will retry", "will be retried", "deferred", "retrying"});
}

Verdict failureVerdict(std::optional<StatusCode> status, std::optional<int> reply, QByteArrayView diagnostic,
                       QByteArrayView context)
{
    // A success or a code of no known class says nothing about a failure.
    if (status && status->klass == 2)
        status.reset();
    // The reply's class, 4 or 5 for a failure; -1 without a reply or for a success.
    const int replyClass = reply && *reply / 100 != 2 ? *reply / 100 : -1;
    QByteArray reason;
    if (status)
        reason = statusReason(*status);
    // Each source is asked only while the reason is still empty, from the most specific to the
    // least. The context is the whole notice, where chance words are likelier, so it comes last.
    if (reason.isEmpty())
        reason = textReason(diagnostic);
    if (reason.isEmpty())
        reason = textReason(context);
    // Without any code, words such as "try again" say that the failure may pass.
    const bool temporary =
        status ? status->klass == 4 : (replyClass >= 0 ? replyClass == 4 : saysTemporary(diagnostic));
    // Both flags can be false: without codes, "user unknown" is neither temporary nor permanent,
    // yet its reason still makes it hard. A replyClass of -1 matches neither class.
    const bool permanent = status ? status->klass == 5 : replyClass == 5;
    // No source named a reason, so the class has to serve: 4.0.0 gives soft with "temporary".
    // 5.0.0 gives Unknown and not Hard, because a class alone does not show that the address is at
    // fault.
    if (reason.isEmpty()) {
        if (temporary)
            return {BounceKind::Soft, "temporary"};
        if (permanent)
            return {BounceKind::Unknown, "permanent"};
        // Unknown with an empty reason, the defaults of Verdict.
        return {};
    }
    BounceKind kind = reasonKind(reason);
    // Only Hard is softened; Refused stays as it is even for a 4xx. With 4.1.1 the reason is
    // user-unknown and the kind Soft. The reply is tested separately because `temporary` ignores
    // it once there is a status.
    if (kind == BounceKind::Hard && (temporary || replyClass == 4))
        kind = BounceKind::Soft;
    return {kind, reason};
}

} // namespace mailshell
