// The demo POP3 server: serves a fresh copy of a folder of .eml files on 127.0.0.1.
#include "PopTestServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "POP3 server for the suite's demo and tests. Listens on 127.0.0.1 only and serves the .eml files "
        "of a folder, in name order; deletions last until the server stops.");
    parser.addHelpOption();
    parser.addOption({"port", "Port on 127.0.0.1 (0: any free port, printed).", "port", "11110"});
    parser.addOption({"user", "Account name.", "user", "demo"});
    parser.addOption({"password", "Account password.", "password", "demo"});
    parser.addOption({"mailbox", "Folder of .eml files to serve.", "folder"});
    parser.addOption({"verbose", "Print every line exchanged."});
    parser.addOption({"login-delay",
                      "Least seconds between two logins: announced in CAPA (LOGIN-DELAY) and a sooner login "
                      "refused with [LOGIN-DELAY].",
                      "seconds", "0"});
    parser.process(app);

    QList<QByteArray> messages;
    if (parser.isSet("mailbox")) {
        const QDir folder(parser.value("mailbox"));
        if (!folder.exists()) {
            std::fprintf(stderr, "popserver: no such folder: %s\n", qPrintable(folder.path()));
            return 2;
        }
        for (const QString& name : folder.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "popserver: cannot read %s\n", qPrintable(file.fileName()));
                return 2;
            }
            messages << file.readAll();
        }
    }
    mstest::PopTestServer server;
    server.setAccount(parser.value("user").toUtf8(), parser.value("password").toUtf8());
    server.setMessages(messages);
    server.setVerbose(parser.isSet("verbose"));
    server.setLoginDelay(parser.value("login-delay").toInt());
    if (!server.listen(quint16(parser.value("port").toUInt()))) {
        std::fprintf(stderr, "popserver: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value("port")));
        return 1;
    }
    std::printf("popserver: %lld messages for %s on 127.0.0.1:%u\n", qlonglong(messages.size()),
                qPrintable(parser.value("user")), server.port());
    std::fflush(stdout);
    return app.exec();
}
