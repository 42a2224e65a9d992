/*
 * Maps the component's error numbers to fixed English texts, for failures that carry no text of
 * their own.
 */
#include "PopErrors.h"

namespace mailshell {

// PopFailure::displayText() comes here only when its own text is empty, so these entries stay
// general and name no server, message or reply. A timed-out read thrown without a text, for
// example, shows as "Timed out waiting for the server".
QString popErrorText(int number)
{
    // The switch is over an int, not over PopError, so a compiler's check for unhandled
    // enumerators does not apply: a number added to the enum needs its case added here by hand, or
    // it shows as plain "Error".
    switch (number) {
    case PopOk: return QStringLiteral("No error");
    case PopConnectionRefused: return QStringLiteral("Connection refused");
    case PopHostNotFound: return QStringLiteral("Server name not found");
    case PopTimedOut: return QStringLiteral("Timed out waiting for the server");
    case PopConnectionLost: return QStringLiteral("Connection lost");
    case PopNetworkError: return QStringLiteral("Network error");
    case PopStopped: return QStringLiteral("Stopped: the window is closing");
    case PopTlsFailed: return QStringLiteral("TLS handshake failed");
    case PopCertificateRejected: return QStringLiteral("Server certificate not verified");
    case PopStlsNotOffered: return QStringLiteral("The server does not offer STLS, which the port requires");
    case PopStlsRefused: return QStringLiteral("The server refused STLS");
    case PopLoginRefused: return QStringLiteral("Login refused");
    case PopNoLoginMechanism: return QStringLiteral("No login mechanism the account may use");
    case PopPasswordCommandFailed: return QStringLiteral("The password command failed");
    case PopScramTooFewIterations: return QStringLiteral("The server asks for too few SCRAM iterations");
    case PopKeyringSecretMissing: return QStringLiteral("The keyring holds no secret for the account");
    case PopKeyringUnavailable: return QStringLiteral("The keyring cannot be used");
    case PopSignInAgain: return QStringLiteral("The sign-in has ended: sign in again in Ledgrin");
    case PopTokenRefreshFailed: return QStringLiteral("The provider could not give a fresh token");
    case PopSignInTimedOut: return QStringLiteral("The sign-in in the browser took too long");
    case PopSignInCancelled: return QStringLiteral("The sign-in was cancelled");
    case PopSignInRefused: return QStringLiteral("The provider refused the sign-in");
    case PopSignInProviderFailed: return QStringLiteral("The provider could not be used for the sign-in");
    case PopSignInNoProvider: return QStringLiteral("No sign-in provider for the server");
    case PopSignInNoBrowser: return QStringLiteral("The browser could not be opened");
    case PopMailboxInUse: return QStringLiteral("The mailbox is in use");
    case PopLoginDelay: return QStringLiteral("Too soon after the last login");
    // The commands normally build a fuller text with the server's reply in it, such as "STAT
    // refused: ..."; this one is the fallback.
    case PopServerRefused: return QStringLiteral("Command refused by the server");
    case PopNotConnected: return QStringLiteral("Not connected");
    // The number is also used for a stale ticket, which brings its own text, so this wording fits
    // only the character case.
    case PopInvalidSetting: return QStringLiteral("Invalid character in a setting");
    case PopInvalidPort: return QStringLiteral("Port not understood");
    case PopProtocolError: return QStringLiteral("Protocol error");
    case PopLineTooLong: return QStringLiteral("Line too long");
    case PopReplyTooLong: return QStringLiteral("Reply too long");
    }
    // Placed after the switch, this catches every number without a case, for example 999, so the
    // caller gets a text that is not empty for any input.
    return QStringLiteral("Error");
}

} // namespace mailshell
