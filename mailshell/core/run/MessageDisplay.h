#pragma once

#include <QByteArray>
#include <QString>

namespace mailshell {

// Patterns of the mailbox figures, the message display and the detail line, shared by the tools
// that go through a mailbox message by message.
inline constexpr char16_t kMailboxSizePattern[] = u"### ### ##0"; // txt_MB_Sz
inline constexpr char16_t kMailboxCountPattern[] = u"## ##0";     // txt_MB_Nb
inline constexpr char16_t kMsgNumberPattern[] = u"## ##0";        // txt_Msg_N°
inline constexpr char16_t kMsgSizePattern[] = u"# ### ##0";       // txt_Msg_Siz
inline constexpr char16_t kBodyLinesPattern[] = u"##0";           // txt_Msg_LL
inline constexpr char16_t kStatusNumberPattern[] = u"# ##0";      // numbers in lbl_StatusD

// The message display of the "Processing" frame and pBarMsg, as a run fills them. The six text
// boxes hold the bytes the server sent (a box shows them decoded, a log keeps them as they are).
struct MessageDisplay {
    QString number = QStringLiteral("00 000");  // txt_Msg_N°
    QString size = QStringLiteral("0 000 000"); // txt_Msg_Siz
    QByteArray subject;                         // txt_Msg_Sub: from the header block
    QByteArray date;                            // txt_Msg_Dat
    QByteArray from;                            // txt_Msg_Fro
    QByteArray to;                              // txt_Msg_To
    QByteArray toIn;                            // txt_Msg_To_In: recipient found in the body
    QByteArray subIn;                           // txt_Msg_Sub_In: subject found in the body
    QString bodyLines = QStringLiteral("000");  // txt_Msg_LL: body lines examined
    QString lineLimit = QStringLiteral("70");   // txt_Msg_LLM: the TOP command's line limit, never changed
    float bar = 0;                              // pBarMsg, 0 to 100
};

// The mailbox figures, pBarMB and the message display: the values of the "Processing" frame that
// MessageDisplayWindow shows.
struct MailboxDisplay {
    QString mailboxCount = QStringLiteral("00 000");     // txt_MB_Nb
    QString mailboxSize = QStringLiteral("000 000 000"); // txt_MB_Sz
    float mailboxBar = 0;                                // pBarMB, 0 to 100
    MessageDisplay message;
};

} // namespace mailshell
