#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <sys/types.h>

namespace mailshell {

// The outcome of a file operation: ok, or the reason in plain words ("No space left on device").
struct [[nodiscard]] FileResult {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
    static FileResult failed(const QString& what);
};

// Every file the suite writes whole or appends to goes through these. Writes are checked for
// shortness; a new file gets an explicit mode at creation, and its folder is synced after a create
// or a rename, so that the file's name is on disk too. The suite's files follow its one rule
// (SuiteFile.h): a symbolic link, a FIFO, a device or a folder in a file's place is refused and left
// as it is, by every function here.

// Appends bytes to the end of a file, opened by its path for this one operation and closed again;
// the file is created with `mode` when missing (so a file deleted meanwhile comes back). A failed or
// short write is cut back to the length before it, so no half record stays in the file. The data is
// not synced here (see syncFile): an append is cheap, a sync is not.
FileResult appendToFile(const QString& path, QByteArrayView bytes, mode_t mode = 0644);

// A file that one run appends to again and again (a run's log): appendToFile's appends without
// opening the file for each. The file is opened by its path at the first append and kept open for
// as long as its path still names it; a look at the path before each append finds a file replaced
// (a rewrite renamed over it), removed or put in its place, and opens the path again, so each append
// lands where appendToFile's would. Appends are whole or cut back, as appendToFile's. One writer at
// a time: the caller holds the file's lock around each append.
class AppendFile {
public:
    explicit AppendFile(QString path = {}, mode_t mode = 0644);
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;

    QString path() const { return m_path; }
    // Appends the bytes at the file's end (none: only opens or creates the file). `before`, when
    // given, receives the length the file had before them.
    FileResult append(QByteArrayView bytes, qint64* before = nullptr);
    // Cuts the file back to `length` bytes (what an append of a pair added, when its second half failed).
    FileResult cutBack(qint64 length);
    // The file held after the last append: its device and inode, and its length then.
    unsigned long long device() const { return m_device; }
    unsigned long long inode() const { return m_inode; }
    qint64 length() const { return m_length; }
    // Closes the file; the next append opens the path again.
    void close();

private:
    // Makes m_fd the file the path names now; its length before the append in *length.
    FileResult hold(qint64* length);

    QString m_path;
    mode_t m_mode = 0644;
    int m_fd = -1;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    qint64 m_length = -1;
};

// Cuts a file back to `length` bytes (what a failed pair of appends added to it), under the
// suite's file rule.
FileResult cutBackFile(const QString& path, qint64 length);

// Makes what was written to a file durable (fsync); a missing file is fine (nothing to lose).
FileResult syncFile(const QString& path);

// Empties a file in place, or creates it empty with `mode` when missing, and syncs it (and its
// folder after a create). Emptied in place, not replaced, so that a program appending to it by name
// goes on at its new end.
FileResult emptyFile(const QString& path, mode_t mode = 0644);

// Removes a file and syncs its folder; a file that is not there is fine.
FileResult removeFile(const QString& path);

// Replaces a file whole: the bytes go to a new file beside it (mode `mode`), which is synced and
// renamed over the old one, and the folder is synced. A crash, a kill or a full disk leaves either
// the old file or the new one, whole.
FileResult replaceFile(const QString& path, QByteArrayView bytes, mode_t mode = 0644);

// A file written in pieces that gets its name only once it is whole on disk (a downloaded message):
// it is written under a temporary name, and commit() syncs it and gives it its final name, never
// replacing a file of that name. A file left unfinished keeps its temporary name, so that it shows
// it is partial, with everything written to it so far.
class StagedFile {
public:
    StagedFile() = default;
    // Closes a file left unfinished under its temporary name, with what was written.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the file under `tempPath`, which must not exist yet, with `mode`, and syncs its
    // folder. Fails when the name is taken or the folder is missing or not writable.
    FileResult create(const QString& tempPath, mode_t mode = 0600);
    // Adds bytes at the end. They are gathered in memory (at most kGatherBytes) and written in
    // larger pieces; a failed write keeps what was written before it, and the file can then no
    // longer be committed.
    FileResult write(QByteArrayView bytes);
    // Writes what is gathered, syncs the file, closes it and gives it `finalPath` in the same
    // folder, then syncs the folder. Fails, keeping the temporary name, after a failed write, when
    // a file of the final name exists, or when any step fails.
    FileResult commit(const QString& finalPath);
    // Writes what is gathered and closes the file under its temporary name.
    FileResult close();

    bool isOpen() const { return m_fd >= 0; }
    // The temporary name while unfinished; the final name after a commit.
    QString path() const { return m_path; }
    // Bytes written so far, gathered ones included.
    qint64 size() const { return m_size; }

    static constexpr qsizetype kGatherBytes = 64 * 1024;
    // How much is written before the disk is asked to start on it.
    static constexpr qint64 kWriteBackBytes = 1024 * 1024;

private:
    FileResult flush();
    void startWriteBack();

    int m_fd = -1;
    QString m_path;
    QByteArray m_gathered;
    qint64 m_size = 0;
    qint64 m_written = 0;       // handed to the system
    qint64 m_writeBackFrom = 0; // where the disk has not been asked to start yet
    FileResult m_broken;        // the first failed write
};

} // namespace mailshell
