#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace mailshell {

// What a bounce says about one recipient, one word each in the report (Skelby.bounces.csv).
enum class BounceKind {
    Hard,      // the address does not exist or has moved: stop mailing it
    Soft,      // temporary, or on the mailbox's side (full, disabled, expired in the queue, greylisted)
    Refused,   // a working address refused this message (policy, spam, reputation, authentication, size)
    Complaint, // a feedback report (RFC 5965)
    AutoReply, // an automatic answer (RFC 3834, vacation notices)
    Delayed,   // not final: the server goes on trying (Action: delayed)
    Delivered, // a success report
    Unknown,
};

// "hard", "soft", "refused", "complaint", "auto-reply", "delayed", "delivered", "unknown".
QByteArray kindWord(BounceKind kind);
// The kind a word names (as kindWord writes it, any case); nothing for another word.
std::optional<BounceKind> kindFromWord(QByteArrayView word);

// The reason words, which refine a kind (the README lists them with their kinds):
//   hard:    user-unknown, domain-unknown, moved, bad-address
//   soft:    mailbox-full, disabled, expired, greylisted, rate-limited, network-error,
//            system-error, temporary
//   refused: spam, virus, reputation, authentication, relaying, size, policy
//   and `permanent` (a permanent failure that says nothing more, kind unknown).
// A complaint's reason is its feedback type (abuse, fraud, virus, other, not-spam, auth-failure),
// an automatic answer's `vacation` or `auto-replied`, a success's `delivered`, `relayed` or
// `expanded`, a delay's the reason of its status or `queued`.

// The kind a reason word belongs to among hard, soft and refused; Unknown for the others.
BounceKind reasonKind(QByteArrayView reason);

// An enhanced status code (RFC 3463, RFC 5248) "c.s.d": class 2, 4 or 5, subject and detail of
// one to three digits each.
struct StatusCode {
    int klass = 0;
    int subject = 0;
    int detail = 0;
    QByteArray text() const;
};

// The first enhanced status code in a text, not part of a longer dotted number (an IP address, a
// version): "5.1.1" in "550 5.1.1 <a@b>: unknown", "#5.1.1" in qmail's "(#5.1.1)".
std::optional<StatusCode> findStatusCode(QByteArrayView text);
// The text as a status code when it starts with one ("5.1.1 (bad destination mailbox)").
std::optional<StatusCode> leadingStatusCode(QByteArrayView text);
// The first SMTP reply code (RFC 5321) in a text: three digits, the first 2, 4 or 5 and the second
// 0 to 5, standing alone and followed by a blank, a hyphen or the end ("550 5.1.1 ...",
// "said: 550-Mailbox", "#550 5.1.1", "<<< 550 ..."), not part of a longer number or a date.
std::optional<int> findReplyCode(QByteArrayView text);

// The reason a status code's subject and detail name by themselves, empty when they are too
// general to tell (x.0.0, x.7.1, x.5.0, ...).
QByteArray statusReason(const StatusCode& status);
// The reason the words of a diagnostic name ("mailbox is full" gives mailbox-full), empty when
// they name none. Compared without regard to case.
QByteArray textReason(QByteArrayView text);
// Whether the words of a text name any reason (textReason would not be empty).
bool namesReason(QByteArrayView text);

// Whether a diagnostic's words say that its failure may pass ("try again", "temporary").
bool saysTemporary(QByteArrayView text);

// What decides a recipient's kind and reason.
struct Verdict {
    BounceKind kind = BounceKind::Unknown;
    QByteArray reason;
};

// The rule that decides a failure's kind and reason from what its report gives:
// - the status code decides the reason where its subject and detail tell one, else the words of
//   the diagnostic, else the words of the whole notice (`context`), else the class alone
//   (4: soft/temporary, 5: unknown/permanent);
// - whether the failure is final: the status's class; without a status, the reply code's;
// - a temporary verdict (status 4.x.x, or without a status a reply 4xx) never makes an address
//   hard: its kind is soft, the reason kept; and a reply code of 4xx beside a permanent status
//   does not either (450 beside 5.1.1 is soft), since the address may come back. The status wins
//   over the reply code in every other disagreement (550 beside 4.4.7 is soft, expired), as the
//   reporting server's own verdict on the delivery;
// - without any code, words that say the failure may pass ("try again") make it temporary;
// - a failure with neither a code nor telling words is unknown.
Verdict failureVerdict(std::optional<StatusCode> status, std::optional<int> reply, QByteArrayView diagnostic,
                       QByteArrayView context);

} // namespace mailshell
