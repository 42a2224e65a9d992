#pragma once

#include "PopErrors.h"

#include <QtGlobal>

namespace mailshell {

class PopClient;

// What queueing a command gives its caller (PopClient::queueCommand and the queue calls beside it):
// the caller takes the command's reply with it, so that a reply is matched to its command by its
// place in the queue, never by the command's text (two copies of one line are two tickets).
class [[nodiscard]] PopTicket {
public:
    PopTicket() = default;
    // PopOk when the command was queued; otherwise why it was not (PopNotConnected,
    // PopInvalidSetting).
    int error() const { return m_number != 0 ? PopOk : m_error; }
    // Whether the command was queued (its reply may have been taken since).
    bool queued() const { return m_number != 0; }
    // The message of a DELE or RETR queued with queueDeletion or queueRetrieval; 0 otherwise.
    int messageNumber() const { return m_messageNumber; }
    bool operator==(const PopTicket&) const = default;

private:
    friend class PopClient;
    PopTicket(quint64 number, int error, int messageNumber)
        : m_number(number)
        , m_error(error)
        , m_messageNumber(messageNumber)
    {
    }

    quint64 m_number = 0; // the queue's number of the command; 0: not queued
    int m_error = PopNotConnected;
    int m_messageNumber = 0;
};

} // namespace mailshell
