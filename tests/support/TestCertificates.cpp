#include "TestCertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace mstest {

namespace {

constexpr int opensslTimeoutMs = 20000;
constexpr int killTimeoutMs = 2000;

struct CaCache {
    QMutex mutex;
    QByteArray key;
    QByteArray cert;
};

// One test CA per process is enough and saves a key generation per fixture.
CaCache& caCache()
{
    static CaCache cache;
    return cache;
}

QString certDate(int daysFromNow)
{
    return QDateTime::currentDateTimeUtc().addDays(daysFromNow).toString(QStringLiteral("yyyyMMddHHmmss")) +
           QLatin1Char('Z');
}

QString opensslConfig(const QString& dir)
{
    return QStringLiteral(R"([req]
distinguished_name = req_dn
[req_dn]
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[localhost_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, IP:127.0.0.1
[wronghost_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:wrong.example.invalid
[ca]
default_ca = test_ca
[test_ca]
database = %1/ca/index.txt
serial = %1/ca/serial
new_certs_dir = %1/ca
certificate = %1/ca.pem
private_key = %1/ca/ca.key
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
[policy_any]
commonName = supplied
)")
        .arg(dir);
}

// Runs openssl in `dir`; returns an empty text on success, else its command and output.
QString runOpenssl(const QString& dir, const QStringList& args)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setStandardInputFile(QProcess::nullDevice());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(findSupportProgram(QStringLiteral("openssl")), args);
    const bool finished = openssl.waitForFinished(opensslTimeoutMs);
    if (finished && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0)
        return {};
    if (!finished) {
        openssl.kill();
        openssl.waitForFinished(killTimeoutMs);
    }
    return QStringLiteral("openssl %1 failed: %2")
        .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
}

} // namespace

QString findSupportProgram(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/bin"});
    return path;
}

bool writeSupportFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(data) == data.size();
    file.close();
    return written && file.setPermissions(permissions);
}

bool makeSupportDir(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, kDirPermissions);
}

QString makeTestCertificates(const QString& dir, TestCert kind)
{
    if (!makeSupportDir(dir + QStringLiteral("/ca")) ||
        !writeSupportFile(dir + QStringLiteral("/openssl.cnf"), opensslConfig(dir).toUtf8(), kPublicFile) ||
        !writeSupportFile(dir + QStringLiteral("/ca/index.txt"), {}, kPublicFile) ||
        !writeSupportFile(dir + QStringLiteral("/ca/serial"), "1000\n", kPublicFile)) {
        return QStringLiteral("cannot write the certificate files");
    }
    const QString config = dir + QStringLiteral("/openssl.cnf");
    const QStringList newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    {
        CaCache& cache = caCache();
        QMutexLocker lock(&cache.mutex);
        if (cache.key.isEmpty()) {
            const QString error =
                runOpenssl(dir, QStringList{"req", "-x509", "-config", config, "-extensions", "ca_ext"} + newKey +
                                    QStringList{"-keyout", dir + "/ca/ca.key", "-out", dir + "/ca.pem", "-days", "3650",
                                                "-subj", "/CN=mstest test CA"});
            if (!error.isEmpty())
                return error;
            QFile key(dir + QStringLiteral("/ca/ca.key"));
            QFile pem(dir + QStringLiteral("/ca.pem"));
            if (!key.open(QIODevice::ReadOnly) || !pem.open(QIODevice::ReadOnly)) {
                return QStringLiteral("cannot read the new test CA");
            }
            cache.key = key.readAll();
            cache.cert = pem.readAll();
        } else if (!writeSupportFile(dir + QStringLiteral("/ca/ca.key"), cache.key, kPrivateFile) ||
                   !writeSupportFile(dir + QStringLiteral("/ca.pem"), cache.cert, kPublicFile)) {
            return QStringLiteral("cannot write the test CA");
        }
    }

    const QString key = dir + QStringLiteral("/server.key");
    const QString pem = dir + QStringLiteral("/server.pem");
    if (kind == TestCert::SelfSigned) {
        return runOpenssl(dir, QStringList{"req", "-x509", "-config", config, "-extensions", "localhost_ext"} + newKey +
                                   QStringList{"-keyout", key, "-out", pem, "-days", "30", "-subj", "/CN=localhost"});
    }
    // Qt matches a host against the subject's CN as well as the SAN, so the CN must be wrong too.
    const bool wrongHost = kind == TestCert::WrongHost;
    const QString csr = dir + QStringLiteral("/ca/server.csr");
    const QString error = runOpenssl(dir, QStringList{"req", "-new", "-config", config} + newKey +
                                              QStringList{"-keyout", key, "-out", csr, "-subj",
                                                          wrongHost ? "/CN=wrong.example.invalid" : "/CN=localhost"});
    if (!error.isEmpty())
        return error;
    QStringList sign = {"ca", "-batch", "-config", config, "-notext", "-in", csr, "-out", pem};
    sign << "-extensions" << (wrongHost ? "wronghost_ext" : "localhost_ext");
    // x509 in OpenSSL 3.0 cannot date a certificate in the past; ca can.
    if (kind == TestCert::Expired)
        sign += QStringList{"-startdate", certDate(-60), "-enddate", certDate(-30)};
    else
        sign += QStringList{"-days", "30"};
    return runOpenssl(dir, sign);
}

} // namespace mstest
