#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace mstest {

// Server certificates made with openssl at test time, all but SelfSigned signed by one test CA
// (one per process, reused by every call).
enum class TestCert {
    Valid,      // signed by the test CA for DNS:localhost and IP:127.0.0.1
    WrongHost,  // signed by the test CA, but only for wrong.example.invalid
    Expired,    // signed by the test CA, validity entirely in the past
    SelfSigned, // for localhost, but not signed by the test CA
};

// Writes into the existing folder `dir`: ca.pem (the test CA), server.pem and server.key (the
// server's certificate of the given kind and its key), and openssl's working files. Returns an
// empty text on success, else what failed.
QString makeTestCertificates(const QString& dir, TestCert kind);

// File helpers shared by the fixtures.
inline constexpr QFileDevice::Permissions kDirPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
inline constexpr QFileDevice::Permissions kPublicFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
inline constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A program on PATH or in the sbin folders (which normal users often lack in PATH); empty if none.
QString findSupportProgram(const QString& name);
// Writes the whole file and sets its permissions.
bool writeSupportFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions);
// Creates the folder (and its parents) with kDirPermissions.
bool makeSupportDir(const QString& path);

} // namespace mstest
