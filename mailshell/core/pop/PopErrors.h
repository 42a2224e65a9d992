#pragma once

#include <QString>
#include <exception>

namespace mailshell {

// The component's error numbers. 0 is success and is never shown as an error. Every failure of the
// component carries one of these numbers and an English text; the texts of a server refusal carry
// the server's own -ERR text.
//
//   number  meaning
//   101     connection refused by the server's host
//   102     server name not found (name lookup)
//   103     timed out waiting for the server: the time limit without a byte, or a server too slow
//           for the overall bound of its reply (ReplyDeadline)
//   104     connection lost
//   105     other network failure
//   106     stopped: the run was asked to stop (its window is closing) while the server kept it
//           waiting; the connection was dropped without QUIT
//   201     TLS handshake failed
//   202     server certificate not verified
//   203     STLS required but not offered by the server, or no longer offered where it was before
//   204     STLS refused by the server
//   301     login refused by the server
//   302     no login mechanism the account may use (a token account without OAUTHBEARER or XOAUTH2;
//           a server that offered SCRAM to the same window before and no longer does)
//   303     the password command failed (did not start, failed, hung, printed nothing or too much)
//   304     the keyring holds no secret for the account (the PassWord field holds the keyring marker)
//   305     the keyring cannot be used: no Secret Service, locked, or it refused
//   306     the provider refused the sign-in's refresh token (invalid_grant): sign in again in Ledgrin
//   307     the provider could not give a fresh token: unreachable, too slow, or an answer not understood
//   308     a SCRAM server that asks for fewer than 4096 iterations (RFC 7677): a proof that cheap
//           to compute is cheap to guess from, so the login is cancelled before the password is used
//   311-316 the sign-in in the browser (SignIn.h): waited too long, cancelled, refused by the
//           provider, the provider failing, no provider for the server, no browser
//   321     the mailbox is in use: the server refused the login with [IN-USE] (RFC 2449), as another
//           session holds it; worth trying again later
//   322     too soon after the last login: the server refused it with [LOGIN-DELAY] (RFC 2449);
//           worth trying again once the delay its CAPA announces has passed
//   401     command refused by the server (-ERR)
//   501     not connected
//   502     a setting holds a character that would break the command line (CR, LF or NUL)
//   503     port text not understood
//   601     protocol error (a reply that does not follow POP3, bytes sent with the STLS answer)
//   602     line too long
//   603     reply too long
enum PopError : int {
    PopOk = 0,
    PopConnectionRefused = 101,
    PopHostNotFound = 102,
    PopTimedOut = 103,
    PopConnectionLost = 104,
    PopNetworkError = 105,
    PopStopped = 106,
    PopTlsFailed = 201,
    PopCertificateRejected = 202,
    PopStlsNotOffered = 203,
    PopStlsRefused = 204,
    PopLoginRefused = 301,
    PopNoLoginMechanism = 302,
    PopPasswordCommandFailed = 303,
    PopKeyringSecretMissing = 304,
    PopKeyringUnavailable = 305,
    PopSignInAgain = 306,
    PopTokenRefreshFailed = 307,
    PopScramTooFewIterations = 308,
    PopSignInTimedOut = 311,
    PopSignInCancelled = 312,
    PopSignInRefused = 313,
    PopSignInProviderFailed = 314,
    PopSignInNoProvider = 315,
    PopSignInNoBrowser = 316,
    PopMailboxInUse = 321,
    PopLoginDelay = 322,
    PopServerRefused = 401,
    PopNotConnected = 501,
    PopInvalidSetting = 502,
    PopInvalidPort = 503,
    PopProtocolError = 601,
    PopLineTooLong = 602,
    PopReplyTooLong = 603,
};

// The table's English text for a number ("Not connected"); "Error" for a number not in the table.
QString popErrorText(int number);

// A failure raised by a call rather than returned as a number. The run that meets it ends where it
// happens. The one failure with an empty text is a read that waited the whole time limit without
// receiving anything while the connection stays open: the reading loops may retry it.
class PopFailure : public std::exception {
public:
    PopFailure(int number, QString text)
        : m_number(number)
        , m_text(std::move(text))
    {
    }
    int number() const { return m_number; }
    const QString& text() const { return m_text; }
    // The text to show: the failure's own text, or the table's text when it has none.
    QString displayText() const { return m_text.isEmpty() ? popErrorText(m_number) : m_text; }
    const char* what() const noexcept override { return "PopFailure"; }

private:
    int m_number;
    QString m_text;
};

} // namespace mailshell
