// Durable writes, the file lock and the record writer.
#include "core/files/DurableFile.h"
#include "core/files/FileLock.h"
#include "core/files/Housekeeping.h"
#include "core/files/SuiteFile.h"
#include "core/text/QuotedRecord.h"

#include "FileSizeLimit.h"
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace mailshell;

using mstest::FileSizeLimit;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// What stands at a path, by lstat: "file 12" (a regular file and its size), "link to TARGET",
// "fifo", "folder", "device", "nothing".
QString standing(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path).section(u'/', -1);
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("folder");
    if (S_ISCHR(info.st_mode))
        return QStringLiteral("device");
    return QStringLiteral("file %1").arg(info.st_size);
}

} // namespace

class TstDurableFile : public QObject {
    Q_OBJECT
private slots:
    void lockNoteTellsRewritesFromAppends_data();
    void lockNoteTellsRewritesFromAppends();
    void appendCreatesWithItsModeAndAppends();
    void emptyAndRemove();
    void failedAppendIsCutBack();
    void appendToAMissingFolder();
    void appendFileFollowsItsPath_data();
    void appendFileFollowsItsPath();
    void replaceIsWholeOrNothing();
    void lockWaitsAndTimesOut();
    void stagedFileNamedOnlyWhenWhole();
    void stagedFileNeverReplaces();
    void formatRecord_data();
    void formatRecord();
    void oddFilesRefused_data();
    void oddFilesRefused();
};

void TstDurableFile::appendCreatesWithItsModeAndAppends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.log");
    const mode_t oldMask = ::umask(022);
    QVERIFY(appendToFile(path, "one\r\n", 0600));
    ::umask(oldMask);
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(appendToFile(path, "two\r\n", 0644));
    QCOMPARE(contents(path), QByteArray("one\r\ntwo\r\n"));
    QCOMPARE(modeOf(path), mode_t(0600)); // an existing file keeps its mode
    QVERIFY(syncFile(path));
    QVERIFY(syncFile(dir.filePath("missing.log"))); // nothing to lose
    // A file deleted between appends comes back with the next one.
    QFile::remove(path);
    QVERIFY(appendToFile(path, "three\r\n"));
    QCOMPARE(contents(path), QByteArray("three\r\n"));
}

void TstDurableFile::emptyAndRemove()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.log");
    // A missing file is created empty with its mode, whatever the umask.
    const mode_t oldMask = ::umask(077);
    QVERIFY(emptyFile(path));
    ::umask(oldMask);
    QCOMPARE(contents(path), QByteArray());
    QCOMPARE(modeOf(path), mode_t(0644));
    // An existing one is emptied in place: the same file, its mode kept.
    QVERIFY(appendToFile(path, "one\r\n"));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    struct stat before {};
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &before);
    QVERIFY(emptyFile(path));
    ::stat(QFile::encodeName(path).constData(), &after);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(contents(path), QByteArray());
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(!emptyFile(dir.filePath("no/such/folder.log")));
    QVERIFY(removeFile(path));
    QCOMPARE(contents(path), QByteArray("<missing>"));
    QVERIFY(removeFile(path)); // not there: nothing to do
}

void TstDurableFile::failedAppendIsCutBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("b.log");
    QVERIFY(appendToFile(path, "first record\r\n"));
    FileResult result;
    {
        FileSizeLimit limit(20); // room for 6 more bytes only
        result = appendToFile(path, "second record, too long\r\n");
    }
    QVERIFY(!result);
    QVERIFY2(result.error.contains("b.log"), qPrintable(result.error));
    QCOMPARE(contents(path), QByteArray("first record\r\n")); // no half record
}

void TstDurableFile::appendToAMissingFolder()
{
    QTemporaryDir dir;
    const FileResult result = appendToFile(dir.filePath("gone/c.log"), "x\r\n");
    QVERIFY(!result);
    QVERIFY2(result.error.contains("No such file or directory"), qPrintable(result.error));
}

// A run's log held open between appends: whatever another program did to the path meanwhile, the
// next append goes where a fresh open of the path would put it, or is refused as one would be.
void TstDurableFile::appendFileFollowsItsPath_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("logAfter"); // what the path names after the second append
    QTest::addColumn<bool>("secondAppended");
    QTest::addColumn<QByteArray>("oldFileAfter"); // the file first held, where still reachable
    QTest::newRow("nothing") << "nothing" << QByteArray("one\r\ntwo\r\n") << true << QByteArray();
    QTest::newRow("replaced by a rename")
        << "rename" << QByteArray("rewritten\r\ntwo\r\n") << true << QByteArray("one\r\n");
    QTest::newRow("removed") << "remove" << QByteArray("two\r\n") << true << QByteArray("one\r\n");
    QTest::newRow("emptied in place") << "empty" << QByteArray("two\r\n") << true << QByteArray();
    QTest::newRow("a link in its place") << "link" << QByteArray("elsewhere\r\n") << false << QByteArray("one\r\n");
    QTest::newRow("a FIFO in its place") << "fifo" << QByteArray("<missing>") << false << QByteArray("one\r\n");
}

void TstDurableFile::appendFileFollowsItsPath()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, logAfter);
    QFETCH(bool, secondAppended);
    QFETCH(QByteArray, oldFileAfter);
    QTemporaryDir dir;
    const QString path = dir.filePath("Skelby.log");
    const QString kept = dir.filePath("first.log"); // a second name of the file first held
    AppendFile file(path);
    QVERIFY(file.append("one\r\n"));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    if (meanwhile == "rename") {
        QVERIFY(replaceFile(path, "rewritten\r\n"));
    } else if (meanwhile == "remove") {
        QVERIFY(QFile::remove(path));
    } else if (meanwhile == "empty") {
        QVERIFY(emptyFile(path));
    } else if (meanwhile == "link") {
        QVERIFY(appendToFile(dir.filePath("elsewhere.log"), "elsewhere\r\n"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(dir.filePath("elsewhere.log"), path));
    } else if (meanwhile == "fifo") {
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    qint64 before = -2;
    const FileResult second = file.append("two\r\n", &before);
    QCOMPARE(bool(second), secondAppended);
    if (meanwhile == "fifo")
        QCOMPARE(standing(path), QStringLiteral("fifo"));
    else
        QCOMPARE(contents(path), logAfter);
    if (!oldFileAfter.isEmpty())
        QCOMPARE(contents(kept), oldFileAfter);
    if (secondAppended) {
        QCOMPARE(before, qint64(logAfter.size() - 5));
        QCOMPARE(file.length(), qint64(logAfter.size()));
        // A failed append to the file held is cut back, as appendToFile's is.
        FileSizeLimit limit(logAfter.size() + 3);
        QVERIFY(!file.append("three, too long\r\n"));
        QCOMPARE(contents(path), logAfter);
    }
}

void TstDurableFile::replaceIsWholeOrNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("POP3.ini");
    QVERIFY(replaceFile(path, "old\r\n", 0600));
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(replaceFile(path, "new contents\r\n", 0600));
    QCOMPARE(contents(path), QByteArray("new contents\r\n"));
    {
        FileSizeLimit limit(8);
        QVERIFY(!replaceFile(path, "far too long to fit\r\n", 0600));
    }
    QCOMPARE(contents(path), QByteArray("new contents\r\n"));                                  // the old file, whole
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"POP3.ini"}); // no temp left
    QVERIFY(!replaceFile(dir.filePath("gone/x.ini"), "x"));
}

void TstDurableFile::lockNoteTellsRewritesFromAppends_data()
{
    // What another program does to the log between two holders of the lock, without a note of its
    // own, and whether the next holder counts it as a rewrite.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rewrite");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("appended") << "append" << false;
    QTest::newRow("emptied") << "empty" << true;
    // The limit: regrown past its noted length before any holder looked. Only the sweeper appends to
    // its log, and it keeps the note, so it sees the emptied log at its next record.
    QTest::newRow("emptied, then appended past its old length") << "empty+long" << false;
    QTest::newRow("replaced by a rename") << "replace" << true;
    QTest::newRow("deleted") << "delete" << true;
}

void TstDurableFile::lockNoteTellsRewritesFromAppends()
{
    QFETCH(QString, change);
    QFETCH(bool, rewrite);
    QTemporaryDir dir;
    const QString log = dir.filePath("Skelby.log");
    const QString lockPath = dir.filePath("Skelby.log.lock");
    QVERIFY(appendToFile(log, "one\r\ntwo\r\n"));
    {
        FileLock lock(lockPath, 1000);
        QCOMPARE(logRewrites(lock.descriptor(), log), quint64(1)); // no note yet: nothing is known
        noteLog(lock.descriptor(), log, 5);
    }
    if (change == "append")
        QVERIFY(appendToFile(log, "three\r\n"));
    else if (change == "empty")
        QVERIFY(QFile(log).resize(0));
    else if (change == "empty+long")
        QVERIFY(QFile(log).resize(0) && appendToFile(log, "one\r\ntwo\r\nthree\r\n"));
    else if (change == "replace")
        QVERIFY(replaceFile(log, "one\r\ntwo\r\n"));
    else if (change == "delete")
        QVERIFY(QFile::remove(log));
    FileLock lock(lockPath, 1000);
    QCOMPARE(logRewrites(lock.descriptor(), log), quint64(rewrite ? 6 : 5));
}

void TstDurableFile::lockWaitsAndTimesOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Skelby.log.lock");
    {
        FileLock first(path, 1000);
        QVERIFY(first.held());
        QElapsedTimer timer;
        timer.start();
        FileLock second(path, 200); // flock locks are per open file, so this one waits too
        QVERIFY(!second.held());
        QCOMPARE(second.error(), QString("timed out"));
        QVERIFY(timer.elapsed() >= 150);
    }
    {
        FileLock again(path, 200);
        QVERIFY(again.held());
    }
    // A lock file kept open for a series of operations takes the same lock, again and again.
    LockFile series(path);
    QVERIFY(series.isOpen());
    QVERIFY(series.lock(200));
    QVERIFY(!FileLock(path, 50).held());
    series.unlock();
    {
        FileLock other(path, 50);
        QVERIFY(other.held());
        QVERIFY(!series.lock(100));
        QCOMPARE(series.error(), QString("timed out"));
    }
    QVERIFY(series.lock(200));
    series.unlock();
    QVERIFY(QFile::exists(path)); // never removed
}

void TstDurableFile::stagedFileNamedOnlyWhenWhole()
{
    QTemporaryDir dir;
    const QString part = dir.filePath("10_00_00.MLX.part"), whole = dir.filePath("10_00_00.MLX");
    // Written in pieces of every size around the gathering buffer's.
    QByteArray expected;
    {
        StagedFile file;
        QVERIFY(file.create(part));
        QCOMPARE(modeOf(part), mode_t(0600));
        for (qsizetype size : {qsizetype(1), qsizetype(1024), StagedFile::kGatherBytes - 1, StagedFile::kGatherBytes,
                               StagedFile::kGatherBytes + 1, qsizetype(3)}) {
            const QByteArray piece(size, char('a' + expected.size() % 26));
            QVERIFY(file.write(piece));
            expected += piece;
        }
        QCOMPARE(file.size(), expected.size());
        QVERIFY(file.commit(whole));
        QCOMPARE(file.path(), whole);
    }
    QCOMPARE(contents(whole), expected);
    QVERIFY(!QFile::exists(part));
    // One left unfinished, or cut short by a full disk, keeps its partial name and what was written.
    const QString second = dir.filePath("10_00_01.MLX.part");
    {
        StagedFile file;
        QVERIFY(file.create(second));
        QVERIFY(file.write("begun"));
    }
    QCOMPARE(contents(second), QByteArray("begun"));
    const QString third = dir.filePath("10_00_02.MLX.part");
    {
        StagedFile file;
        QVERIFY(file.create(third));
        FileSizeLimit limit(100000);
        FileResult written;
        for (int i = 0; i < 10 && written; ++i)
            written = file.write(QByteArray(StagedFile::kGatherBytes, 'z'));
        QVERIFY(!written);
        QVERIFY2(written.error.contains("File too large"), qPrintable(written.error));
        QVERIFY(!file.commit(dir.filePath("10_00_02.MLX")));
    }
    QVERIFY(!QFile::exists(dir.filePath("10_00_02.MLX")));
    QCOMPARE(contents(third), QByteArray(100000, 'z'));
}

void TstDurableFile::stagedFileNeverReplaces()
{
    QTemporaryDir dir;
    const QString part = dir.filePath("m.part"), whole = dir.filePath("m");
    QFile existing(whole);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("older");
    existing.close();
    StagedFile file;
    QVERIFY(file.create(part));
    QVERIFY(file.write("newer"));
    const FileResult committed = file.commit(whole);
    QVERIFY(!committed);
    QVERIFY2(committed.error.contains("File exists"), qPrintable(committed.error));
    QCOMPARE(contents(whole), QByteArray("older"));
    QCOMPARE(contents(part), QByteArray("newer"));
    // A temporary name that is taken, or a folder that is missing, is never written.
    StagedFile again;
    QVERIFY(!again.create(part));
    QCOMPARE(contents(part), QByteArray("newer"));
    const FileResult missing = again.create(dir.filePath("gone/m.part"));
    QVERIFY2(missing.error.contains("No such file or directory"), qPrintable(missing.error));
}

void TstDurableFile::formatRecord_data()
{
    QTest::addColumn<QList<QByteArray>>("fields");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("nine fields")
        << QList<QByteArray>{" 5", "  845", "Sub", "Tue, 1 Dec", "a@b", "c@d", "e@f", "S", "12"}
        << QByteArray("\" 5\",\"  845\",\"Sub\",\"Tue, 1 Dec\",\"a@b\",\"c@d\",\"e@f\",\"S\",\"12\"\r\n");
    QTest::newRow("empty fields") << QList<QByteArray>{"", ""} << QByteArray("\"\",\"\"\r\n");
    QTest::newRow("quote dropped") << QList<QByteArray>{"say \"hi\""} << QByteArray("\"say hi\"\r\n");
    QTest::newRow("CR and LF become blanks") << QList<QByteArray>{"a\r\nb\rc\nd"} << QByteArray("\"a  b c d\"\r\n");
    QTest::newRow("8-bit bytes kept") << QList<QByteArray>{"R\xc3\xa9union \xe9"}
                                      << QByteArray("\"R\xc3\xa9union \xe9\"\r\n");
}

void TstDurableFile::formatRecord()
{
    QFETCH(QList<QByteArray>, fields);
    QFETCH(QByteArray, line);
    QCOMPARE(mailshell::formatRecord(fields), line);
}

// The one rule for the suite's files: every operation refuses a symbolic link (also one to a regular
// file, also a dangling one), a FIFO, a folder or a device in the file's place, says what it is, and
// leaves it, and what a link points at, as it was; nothing blocks on a FIFO.
void TstDurableFile::oddFilesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    const QList<std::pair<const char*, const char*>> kinds = {{"link to a file", "symbolic link"},
                                                              {"dangling link", "symbolic link"},
                                                              {"FIFO", "a FIFO, not a regular file"},
                                                              {"folder", "a folder, not a regular file"},
                                                              {"device", "a device, not a regular file"}};
    for (const auto& [kind, reason] : kinds)
        for (const char* operation : {"append", "sync", "read", "clear", "kill", "replace", "lock"})
            QTest::addRow("%s: %s", kind, operation) << QString(kind) << QString(operation) << QString(reason);
}

void TstDurableFile::oddFilesRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("Skelby.log");
    const QString target = dir.filePath("elsewhere.log");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
    }
    if (kind == "link to a file")
        QVERIFY(QFile::link(target, path));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(dir.filePath("gone.log"), path));
    else if (kind == "FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("Skelby.log"));
    else if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        QSKIP("making a device needs root");
    const QString before = standing(path);

    FileResult result;
    if (operation == "append")
        result = appendToFile(path, "new\r\n");
    else if (operation == "sync")
        result = syncFile(path);
    else if (operation == "read") {
        QByteArray bytes;
        result = readSuiteFile(path, bytes);
    } else if (operation == "clear")
        result = clearFile(path);
    else if (operation == "kill")
        result = killFile(path);
    else if (operation == "replace")
        result = replaceFile(path, "new\r\n");
    else {
        const FileLock lock(path, 0);
        result = lock.held() ? FileResult{} : FileResult::failed(lock.error());
    }
    QVERIFY2(!result, "not refused");
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QCOMPARE(standing(path), before);
    QCOMPARE(contents(target), QByteArray("kept\r\n"));
    QCOMPARE(standing(dir.filePath("gone.log")), QString("nothing"));
}

QTEST_GUILESS_MAIN(TstDurableFile)
#include "tst_durablefile.moc"
