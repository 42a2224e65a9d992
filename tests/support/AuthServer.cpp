#include "AuthServer.h"

#include "ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>

namespace mstest {

namespace {

QString providerFolder()
{
    return QStringLiteral(MAILSHELL_TEST_PROVIDER_DIR);
}

// A form POST on 127.0.0.1, answered within 10 s; the status, and the body in *body.
int post(const QUrl& url, const QByteArray& form, QByteArray* body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = network.post(request, form);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body)
        *body = reply->readAll();
    reply->abort();
    delete reply;
    return status;
}

} // namespace

AuthServer::AuthServer() = default;

AuthServer::~AuthServer()
{
    stop();
}

bool AuthServer::available(QString* why)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        *why = QStringLiteral("node is not installed (scripts/install-deps.sh test installs it)");
        return false;
    }
    if (!QFileInfo::exists(providerFolder() + QStringLiteral("/node_modules/oidc-provider/package.json"))) {
        *why = QStringLiteral("the test provider is not installed (scripts/install-test-provider.sh)");
        return false;
    }
    return true;
}

bool AuthServer::start(int accessSeconds)
{
    stop();
    m_resourceSecret = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                       QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    m_process = std::make_unique<QProcess>();
    endWithThisProcess(*m_process);
    m_process->setWorkingDirectory(providerFolder());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OIDC_RESOURCE_SECRET"), QString::fromLatin1(m_resourceSecret));
    environment.insert(QStringLiteral("OIDC_ACCESS_TTL"), QString::number(accessSeconds));
    if (!m_recordFile.isEmpty())
        environment.insert(QStringLiteral("OIDC_RECORD_FILE"), m_recordFile);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("node"), {QStringLiteral("server.js")});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("node did not start: %1").arg(m_process->errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (!out.contains('\n') && clock.elapsed() < 15000 && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
    }
    const QJsonObject line = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    m_issuer = QUrl(line.value(QLatin1String("issuer")).toString());
    if (!m_issuer.isValid() || m_issuer.host() != u"127.0.0.1") {
        m_error = QStringLiteral("the provider did not start: %1 %2")
                      .arg(QString::fromUtf8(out), QString::fromUtf8(m_process->readAllStandardError().right(2000)));
        stop();
        return false;
    }
    return true;
}

void AuthServer::stop()
{
    stopProcess(m_process);
}

QUrl AuthServer::tokenEndpoint() const
{
    return QUrl(m_issuer.toString() + QStringLiteral("/token"));
}

QByteArray AuthServer::providersFile() const
{
    return "{\"testprovider\": {\"issuer\": \"" + m_issuer.toString().toUtf8() +
           "\", \"servers\": [\"127.0.0.1\"], \"scope\": \"pop3\", \"client_id\": \"" + clientId().toUtf8() + "\"}}\n";
}

QString AuthServer::introspectionUrl() const
{
    return QStringLiteral("http://dovecot:%1@127.0.0.1:%2/token/introspection")
        .arg(QString::fromLatin1(m_resourceSecret))
        .arg(m_issuer.port());
}

bool AuthServer::revoke(const QByteArray& token) const
{
    return post(QUrl(m_issuer.toString() + QStringLiteral("/token/revocation")),
                "client_id=" + clientId().toLatin1() + "&token=" + token.toPercentEncoding(), nullptr) == 200;
}

QMap<QString, QSet<QByteArray>> AuthServer::recorded() const
{
    QMap<QString, QSet<QByteArray>> found;
    QFile file(m_recordFile);
    if (m_recordFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : file.readAll().split('\n'))
        for (const QJsonValue& pair : QJsonDocument::fromJson(line).array())
            found[pair[0].toString()] << pair[1].toString().toUtf8();
    return found;
}

QByteArray AuthServer::introspect(const QByteArray& token) const
{
    QByteArray body;
    post(QUrl(m_issuer.toString() + QStringLiteral("/token/introspection")),
         "client_id=dovecot&client_secret=" + m_resourceSecret + "&token=" + token.toPercentEncoding(), &body);
    return body;
}

} // namespace mstest
