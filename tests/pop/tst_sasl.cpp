// The SASL login without a socket: the SCRAM client against the test vectors of RFC 5802 and
// RFC 7677, the RFC 5034 exchange with each mechanism (continuations, "*", long initial responses,
// refusals and what the server's error says), and the choice of a mechanism from CAPA.
#include "core/pop/PopErrors.h"
#include "core/pop/SaslExchange.h"
#include "core/pop/ScramClient.h"

#include <QTest>

using namespace mailshell;

namespace {

const QByteArray kSha1Nonce = "fyko+d2lbbFgONRv9qkxdawL";
const QByteArray kSha1First = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096";
const QByteArray kSha1Final = "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=";
const QByteArray kSha1Verifier = "v=rmF9pqV8S7suAoZWja4dJRkFsKQ=";
const QByteArray kSha256Nonce = "rOprNGfwEbeRWgbNEkqO";
const QByteArray kSha256First =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const QByteArray kSha256Final =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const QByteArray kSha256Verifier = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
const QByteArray kLongToken = QByteArray(300, 't');

std::unique_ptr<SaslMechanism> makeMechanism(const QByteArray& which)
{
    if (which == "sha1")
        return std::make_unique<ScramClient>(false, "user", "pencil", kSha1Nonce);
    if (which == "sha256")
        return std::make_unique<ScramClient>(true, "user", "pencil", kSha256Nonce);
    if (which == "sha256 odd user")
        return std::make_unique<ScramClient>(true, "we,ird=user", "pencil", kSha256Nonce);
    if (which == "sha256 at most 4095")
        return std::make_unique<ScramClient>(true, "user", "pencil", kSha256Nonce, 4095);
    if (which == "plain")
        return makePlainMechanism("bob", "s\xc3\xa9"
                                         "cret");
    if (which == "oauthbearer")
        return makeBearerMechanism(LoginMechanism::OAuthBearer, "bob", "tok.en", "mail.example", 995);
    if (which == "oauthbearer long")
        return makeBearerMechanism(LoginMechanism::OAuthBearer, "bob", kLongToken, "mail.example", 995);
    if (which == "xoauth2")
        return makeBearerMechanism(LoginMechanism::XOAuth2, "bob", "tok.en", "mail.example", 995);
    return nullptr;
}

// Bytes as the table writes them: NUL as ^@, 0x01 as ^A.
QByteArray shown(QByteArray bytes)
{
    return bytes.replace('\0', "^@").replace('\x01', "^A");
}

// A client line as the table writes it: "*" as it is, anything else decoded from base64 in [].
QByteArray clientLine(const QByteArray& line)
{
    return line == "*" ? line : '[' + shown(QByteArray::fromBase64(line)) + ']';
}

// Plays the server's lines (a line "+[text]" is sent as "+ " and the base64 of text) against an
// exchange and writes what the client did: its AUTH line, each line it sent, and "OK" or
// "ERR number reason|server text" at the end; "..." when the lines ran out first.
QByteArrayList play(SaslMechanism& mechanism, const QByteArrayList& server)
{
    SaslExchange exchange(mechanism);
    const QByteArray command = exchange.command();
    const QList<QByteArray> words = command.split(' ');
    QByteArrayList tokens{words.size() == 3 ? words[0] + ' ' + words[1] + ' ' + clientLine(words[2]) : command};
    for (const QByteArray& line : server) {
        const QByteArray sent =
            line.startsWith("+[") && line.endsWith(']') ? "+ " + line.mid(2, line.size() - 3).toBase64() : line;
        const SaslExchange::Step step = exchange.onServerLine(sent);
        if (step.kind == SaslExchange::Step::Kind::Send) {
            tokens << clientLine(step.line);
            continue;
        }
        if (step.kind == SaslExchange::Step::Kind::Success)
            tokens << "OK";
        else
            tokens << "ERR " + QByteArray::number(step.error) + ' ' + step.reason.toUtf8() + '|' + step.serverText;
        return tokens;
    }
    return tokens << "...";
}

QByteArray challenge(const QByteArray& text)
{
    return "+[" + text + ']';
}

} // namespace

class TstSasl : public QObject {
    Q_OBJECT
private slots:
    void exchanges_data();
    void exchanges();
    void chooseMechanism_data();
    void chooseMechanism();
    void freshNoncesDiffer();
};

void TstSasl::exchanges_data()
{
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QByteArrayList>("server");
    QTest::addColumn<QByteArrayList>("expected");
    const QByteArray sha1First = "AUTH SCRAM-SHA-1 [n,,n=user,r=" + kSha1Nonce + ']';
    const QByteArray sha256First = "AUTH SCRAM-SHA-256 [n,,n=user,r=" + kSha256Nonce + ']';
    const QByteArray sha256Proof = '[' + kSha256Final + ']';
    const QByteArray refused = "-ERR [AUTH] Authentication failed.";

    // The RFCs' test vectors, through the exchange as the server sends them (the server-final as a
    // continuation, answered with an empty line, as RFC 5034 has it).
    QTest::newRow("RFC 5802 SCRAM-SHA-1 vector")
        << QByteArray("sha1") << QByteArrayList{challenge(kSha1First), challenge(kSha1Verifier), "+OK Logged in."}
        << QByteArrayList{sha1First, '[' + kSha1Final + ']', "[]", "OK"};
    QTest::newRow("RFC 7677 SCRAM-SHA-256 vector")
        << QByteArray("sha256") << QByteArrayList{challenge(kSha256First), challenge(kSha256Verifier), "+OK Logged in."}
        << QByteArrayList{sha256First, sha256Proof, "[]", "OK"};
    QTest::newRow("SCRAM user name escaped")
        << QByteArray("sha256 odd user") << QByteArrayList{refused}
        << QByteArrayList{"AUTH SCRAM-SHA-256 [n,,n=we=2Cird=3Duser,r=" + kSha256Nonce + ']',
                          "ERR 301 Login refused (SCRAM-SHA-256)|[AUTH] Authentication failed."};
    QTest::newRow("SCRAM wrong password: refused after the proof")
        << QByteArray("sha256") << QByteArrayList{challenge(kSha256First), refused}
        << QByteArrayList{sha256First, sha256Proof,
                          "ERR 301 Login refused (SCRAM-SHA-256)|[AUTH] Authentication failed."};
    QTest::newRow("SCRAM wrong server signature: cancelled")
        << QByteArray("sha256")
        << QByteArrayList{challenge(kSha256First), challenge("v=" + QByteArray(32, 'x').toBase64()),
                          "-ERR Authentication aborted by client."}
        << QByteArrayList{sha256First, sha256Proof, "*",
                          "ERR 601 SCRAM-SHA-256: The server could not prove that it knows the password (wrong SCRAM "
                          "server signature); it may not be the real server|Authentication aborted by client."};
    QTest::newRow("SCRAM +OK before the server's proof")
        << QByteArray("sha256") << QByteArrayList{challenge(kSha256First), "+OK Logged in."}
        << QByteArrayList{sha256First, sha256Proof,
                          "ERR 601 SCRAM-SHA-256: the server accepted the login before the exchange was complete; it "
                          "may not be the real server|Logged in."};
    QTest::newRow("SCRAM server error e=")
        << QByteArray("sha256") << QByteArrayList{challenge(kSha256First), challenge("e=invalid-proof"), refused}
        << QByteArrayList{sha256First, sha256Proof, "*",
                          "ERR 301 Login refused (SCRAM-SHA-256): the server reports \"invalid-proof\"|[AUTH] "
                          "Authentication failed."};
    const struct {
        const char* name;
        QByteArray first;
        const char* reason;
    } badFirsts[] = {
        {"SCRAM nonce not the client's", "r=other%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "nonce"},
        {"SCRAM nonce not extended", "r=" + kSha256Nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "nonce"},
        {"SCRAM mandatory extension", "m=ext,r=" + kSha256Nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "extension"},
        {"SCRAM salt not base64", "r=" + kSha256Nonce + "x,s=W22Z!J0S,i=4096", "salt"},
        {"SCRAM salt unpadded", "r=" + kSha256Nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ,i=4096", "salt"},
        {"SCRAM no iteration count", "r=" + kSha256Nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ==", "not understood"},
        {"SCRAM iteration count 0", "r=" + kSha256Nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0", "iteration"},
        {"SCRAM iteration count past 2^32", "r=" + kSha256Nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=99999999999",
         "iteration"},
        {"SCRAM parts out of order", "s=W22ZaJ0SNY7soEsUEjb6gQ==,r=" + kSha256Nonce + "x,i=4096", "not understood"},
    };
    for (const auto& bad : badFirsts) {
        QTest::newRow(bad.name) << QByteArray("sha256")
                                << QByteArrayList{challenge(bad.first), "-ERR Authentication aborted by client."}
                                << QByteArrayList{sha256First, "*",
                                                  "ERR 601 SCRAM-SHA-256: ~" + QByteArray(bad.reason)};
    }
    // Fewer iterations than RFC 7677 asks for: a proof cheap to guess from is never sent.
    for (const char* count : {"1", "4095"})
        QTest::addRow("SCRAM iteration count %s: refused", count)
            << QByteArray("sha256")
            << QByteArrayList{challenge("r=" + kSha256Nonce + "x,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=" + count),
                              "-ERR Authentication aborted by client."}
            << QByteArrayList{sha256First, "*",
                              "ERR 308 SCRAM-SHA-256: The server asks for only " + QByteArray(count) +
                                  " SCRAM iterations, fewer than the 4096 a password needs (RFC 7677); the login was "
                                  "cancelled before the password was used|Authentication aborted by client."};
    QTest::newRow("SCRAM iterations past the client's bound")
        << QByteArray("sha256 at most 4095") << QByteArrayList{challenge(kSha256First), "-ERR aborted"}
        << QByteArrayList{sha256First, "*",
                          "ERR 601 SCRAM-SHA-256: The server's SCRAM iteration count is not a number from 1 to "
                          "4095|aborted"};
    QTest::newRow("challenge not base64: cancelled")
        << QByteArray("sha256") << QByteArrayList{"+ not base64!", "-ERR [AUTH] Invalid base64"}
        << QByteArrayList{sha256First, "*",
                          "ERR 601 SCRAM-SHA-256: the server's challenge is not base64|[AUTH] Invalid base64"};
    QTest::newRow("cancelled, then the server goes on")
        << QByteArray("sha256") << QByteArrayList{"+ !!", "+ "}
        << QByteArrayList{sha256First, "*", "ERR 601 SCRAM-SHA-256: the server's challenge is not base64|"};
    QTest::newRow("reply that is not POP3")
        << QByteArray("sha256") << QByteArrayList{"* OK IMAP4rev1"}
        << QByteArrayList{sha256First, "ERR 601 SCRAM-SHA-256: reply not understood|* OK IMAP4rev1"};

    QTest::newRow("PLAIN, UTF-8 password") << QByteArray("plain") << QByteArrayList{"+OK Logged in."}
                                           << QByteArrayList{"AUTH PLAIN [^@bob^@s\xc3\xa9"
                                                             "cret]",
                                                             "OK"};
    QTest::newRow("PLAIN answered with a challenge")
        << QByteArray("plain") << QByteArrayList{"+ ", "-ERR aborted"}
        << QByteArrayList{"AUTH PLAIN [^@bob^@s\xc3\xa9"
                          "cret]",
                          "*", "ERR 601 PLAIN: The server sent a challenge that PLAIN does not have|aborted"};

    QTest::newRow("OAUTHBEARER") << QByteArray("oauthbearer") << QByteArrayList{"+OK Logged in."}
                                 << QByteArrayList{
                                        "AUTH OAUTHBEARER [n,a=bob,^Ahost=mail.example^Aport=995^Aauth=Bearer "
                                        "tok.en^A^A]",
                                        "OK"};
    QTest::newRow("OAUTHBEARER expired token: the JSON status in plain words")
        << QByteArray("oauthbearer") << QByteArrayList{challenge(R"({"status":"invalid_token"})"), refused}
        << QByteArrayList{"AUTH OAUTHBEARER [n,a=bob,^Ahost=mail.example^Aport=995^Aauth=Bearer tok.en^A^A]", "[^A]",
                          "ERR 301 Login refused (OAUTHBEARER): the token is invalid or has expired (status "
                          "invalid_token)|[AUTH] Authentication failed."};
    QTest::newRow("OAUTHBEARER scope missing")
        << QByteArray("oauthbearer")
        << QByteArrayList{challenge(R"({"status":"insufficient_scope","scope":"mail.read"})"), "-ERR no"}
        << QByteArrayList{"AUTH OAUTHBEARER [n,a=bob,^Ahost=mail.example^Aport=995^Aauth=Bearer tok.en^A^A]", "[^A]",
                          "ERR 301 Login refused (OAUTHBEARER): the token does not grant access to this mailbox "
                          "(status insufficient_scope, scope needed: mail.read)|no"};
    QTest::newRow("OAUTHBEARER error that is not JSON")
        << QByteArray("oauthbearer") << QByteArrayList{challenge("<html>"), "-ERR"}
        << QByteArrayList{"AUTH OAUTHBEARER [n,a=bob,^Ahost=mail.example^Aport=995^Aauth=Bearer tok.en^A^A]", "[^A]",
                          "ERR 301 Login refused (OAUTHBEARER): the server did not accept the token|"};
    QTest::newRow("OAUTHBEARER second challenge")
        << QByteArray("oauthbearer") << QByteArrayList{challenge("{}"), challenge("{}"), "-ERR"}
        << QByteArrayList{"AUTH OAUTHBEARER [n,a=bob,^Ahost=mail.example^Aport=995^Aauth=Bearer tok.en^A^A]", "[^A]",
                          "*", "ERR 601 OAUTHBEARER: The server sent a second challenge to a token login|"};
    QTest::newRow("XOAUTH2 refused, numeric status")
        << QByteArray("xoauth2") << QByteArrayList{challenge(R"({"status":"401","schemes":"bearer"})"), refused}
        << QByteArrayList{"AUTH XOAUTH2 [user=bob^Aauth=Bearer tok.en^A^A]", "[]",
                          "ERR 301 Login refused (XOAUTH2): the token is invalid or has expired (status 401)|[AUTH] "
                          "Authentication failed."};
    const QByteArray longMessage = "n,a=bob,^Ahost=mail.example^Aport=995^Aauth=Bearer " + kLongToken + "^A^A";
    QTest::newRow("long token: initial response after an empty challenge")
        << QByteArray("oauthbearer long") << QByteArrayList{"+ ", "+OK Logged in."}
        << QByteArrayList{"AUTH OAUTHBEARER", '[' + longMessage + ']', "OK"};
    QTest::newRow("long token: a challenge before the first message")
        << QByteArray("oauthbearer long") << QByteArrayList{challenge("hello"), "-ERR aborted"}
        << QByteArrayList{"AUTH OAUTHBEARER", "*",
                          "ERR 601 OAUTHBEARER: the server sent a challenge before the client's first message|aborted"};
    QTest::newRow("long token: refused at once")
        << QByteArray("oauthbearer long") << QByteArrayList{"-ERR [AUTH] Unsupported authentication mechanism."}
        << QByteArrayList{"AUTH OAUTHBEARER",
                          "ERR 301 Login refused (OAUTHBEARER)|[AUTH] Unsupported authentication mechanism."};
}

void TstSasl::exchanges()
{
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArrayList, expected);
    const std::unique_ptr<SaslMechanism> client = makeMechanism(mechanism);
    QVERIFY(client);
    const QByteArrayList tokens = play(*client, server);
    // A last token "start~part" asks for an end that begins with start and holds part.
    const qsizetype tilde = expected.last().indexOf('~');
    if (tilde < 0) {
        QCOMPARE(tokens, expected);
        return;
    }
    QCOMPARE(tokens.mid(0, tokens.size() - 1), expected.mid(0, expected.size() - 1));
    QVERIFY2(tokens.last().startsWith(expected.last().left(tilde)) &&
                 tokens.last().contains(expected.last().mid(tilde + 1)),
             tokens.last().constData());
}

void TstSasl::chooseMechanism_data()
{
    QTest::addColumn<QByteArrayList>("capa"); // empty: no CAPA; "USER", "SASL ..." lines
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("scramBefore");
    QTest::addColumn<QString>("expected"); // mechanism name, or "refused: <part of the text>"
    const QByteArrayList dovecot = {"USER", "SASL PLAIN LOGIN SCRAM-SHA-1 SCRAM-SHA-256 XOAUTH2 OAUTHBEARER"};
    QTest::newRow("password: SCRAM-SHA-256 first") << dovecot << false << false << "SCRAM-SHA-256";
    QTest::newRow("password: SCRAM-SHA-1 when only it")
        << QByteArrayList{"USER", "SASL PLAIN SCRAM-SHA-1"} << false << false << "SCRAM-SHA-1";
    QTest::newRow("password: PLAIN before USER") << QByteArrayList{"USER", "SASL PLAIN"} << false << false << "PLAIN";
    QTest::newRow("password: USER when SASL has nothing for it")
        << QByteArrayList{"USER", "SASL CRAM-MD5 XOAUTH2"} << false << false << "USER/PASS";
    QTest::newRow("password: no CAPA, USER") << QByteArrayList{} << false << false << "USER/PASS";
    QTest::newRow("password: CAPA without USER or SASL, USER")
        << QByteArrayList{"TOP"} << false << false << "USER/PASS";
    QTest::newRow("password: only bearer mechanisms, no USER")
        << QByteArrayList{"SASL XOAUTH2 OAUTHBEARER"} << false << false << "refused: neither USER nor SCRAM";
    QTest::newRow("password: SCRAM before, PLAIN now")
        << QByteArrayList{"USER", "SASL PLAIN"} << false << true << "refused: offered SCRAM before";
    QTest::newRow("password: SCRAM before, no CAPA now")
        << QByteArrayList{} << false << true << "refused: offered SCRAM before";
    QTest::newRow("password: SCRAM before, SCRAM-SHA-1 now")
        << QByteArrayList{"SASL SCRAM-SHA-1"} << false << true << "SCRAM-SHA-1";
    QTest::newRow("token: OAUTHBEARER first") << dovecot << true << false << "OAUTHBEARER";
    QTest::newRow("token: XOAUTH2 when only it")
        << QByteArrayList{"USER", "SASL PLAIN XOAUTH2"} << true << false << "XOAUTH2";
    QTest::newRow("token: never PLAIN or USER")
        << QByteArrayList{"USER", "SASL PLAIN SCRAM-SHA-256"} << true << false << "refused: neither OAUTHBEARER";
    QTest::newRow("token: no CAPA") << QByteArrayList{} << true << false << "refused: neither OAUTHBEARER";
    QTest::newRow("token: SCRAM before does not matter") << dovecot << true << true << "OAUTHBEARER";
}

void TstSasl::chooseMechanism()
{
    QFETCH(QByteArrayList, capa);
    QFETCH(bool, token);
    QFETCH(bool, scramBefore);
    QFETCH(QString, expected);
    LoginOffer offer;
    offer.capaKnown = !capa.isEmpty();
    for (const QByteArray& line : capa) {
        offer.user |= line == "USER";
        if (line.startsWith("SASL "))
            for (const QByteArray& name : line.mid(5).split(' '))
                offer.sasl.insert(name);
    }
    const MechanismChoice choice = mailshell::chooseMechanism(offer, token, scramBefore);
    if (expected.startsWith("refused: ")) {
        QVERIFY(!choice.mechanism);
        QVERIFY2(choice.refusal.contains(expected.mid(9)), qPrintable(choice.refusal));
    } else {
        QVERIFY2(choice.mechanism, qPrintable(choice.refusal));
        QCOMPARE(QString::fromLatin1(mechanismName(*choice.mechanism)), expected);
    }
}

void TstSasl::freshNoncesDiffer()
{
    // The nonce is what keeps a recorded exchange from being played again.
    ScramClient one(true, "user", "pencil"), two(true, "user", "pencil");
    QVERIFY(one.clientFirstBare() != two.clientFirstBare());
    QVERIFY(one.clientFirstBare().size() >= QByteArray("n=user,r=").size() + 24);
}

QTEST_APPLESS_MAIN(TstSasl)
#include "tst_sasl.moc"
