#pragma once

// Reading strace's output of a traced program run, for the kill-point harness: the calls of the
// program's main thread, each with its number among that thread's calls of the same system call
// (what strace's when= counts), and which of them are the program's own file and POP3-socket
// calls.

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace mstest {

// The system calls the harness traces and can hit: data writes, syncs, renames and closes.
inline const QString kTracedCalls = QStringLiteral(
    "write,writev,pwrite64,sendto,sendmsg,fsync,fdatasync,sync_file_range,rename,renameat,renameat2,close");

inline bool isWriteCall(const QString& name)
{
    return name == u"write" || name == u"writev" || name == u"pwrite64" || name == u"sendto" || name == u"sendmsg";
}
inline bool isSyncCall(const QString& name)
{
    return name == u"fsync" || name == u"fdatasync";
}
inline bool isRenameCall(const QString& name)
{
    return name.startsWith(u"rename");
}

struct TraceCall {
    QString name;          // "write"
    int ordinal = 0;       // 1-based among the main thread's calls of this name (strace's when=)
    QString target;        // the program's own file or socket, normalised ("bin/Skelby.log", "POP3"); empty if not own
    QByteArray data;       // the first bytes a write hands over, as strace shows them
    QString result;        // what strace shows after " = "
    bool killed = false;   // the process died at this call
    bool injected = false; // strace injected an error into this call
};

// Where a run's own files live and which socket is its POP3 connection.
struct TraceScope {
    QString root;    // the run's temporary folder; own files are under root/bin and root/drop
    QString program; // the executable, not an own file
    int popPort = 0; // the server's port on 127.0.0.1
};

namespace detail {

// "/tmp/x/drop/14_05_09.MLX.part" -> "drop/HH_MM_SS.MLX.part"; "/tmp/x/bin/.Skelby.log.Ab12Cd" ->
// "bin/.Skelby.log.XXXXXX": names made from the clock or at random read the same in every run.
inline QString ownFile(const TraceScope& scope, const QString& path)
{
    for (const QString& folder : {QStringLiteral("bin"), QStringLiteral("drop")}) {
        const QString base = scope.root + u'/' + folder;
        if (path == base)
            return folder + u'/';
        if (!path.startsWith(base + u'/'))
            continue;
        QString name = path.mid(base.size() + 1);
        if (name == scope.program)
            return {};
        static const QRegularExpression clock(QStringLiteral("\\d\\d_\\d\\d_\\d\\d"));
        static const QRegularExpression temp(QStringLiteral("^(\\..+)\\.[A-Za-z0-9]{6}$"));
        name.replace(clock, QStringLiteral("HH_MM_SS"));
        name.replace(temp, QStringLiteral("\\1.XXXXXX"));
        return folder + u'/' + name;
    }
    return {};
}

// The descriptor's description that -yy prints between < and >, or the first quoted path.
inline QString ownTarget(const TraceScope& scope, const QString& name, const QString& args)
{
    if (isRenameCall(name)) {
        static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        const auto match = quoted.match(args);
        return match.hasMatch() ? ownFile(scope, match.captured(1)) : QString();
    }
    static const QRegularExpression fd(QStringLiteral("^\\d+<"));
    const auto open = fd.match(args);
    if (!open.hasMatch())
        return {};
    const qsizetype start = open.capturedEnd();
    const QString rest = args.mid(start);
    if (rest.startsWith(u"TCP:[")) {
        const qsizetype end = rest.indexOf(u"]>");
        const QString peer = rest.left(end);
        return peer.endsWith(QStringLiteral("->127.0.0.1:%1").arg(scope.popPort)) ? QStringLiteral("POP3") : QString();
    }
    qsizetype end = rest.indexOf(u">,");
    if (end < 0)
        end = rest.indexOf(u">)");
    return end < 0 ? QString() : ownFile(scope, rest.left(end));
}

} // namespace detail

// The main thread's traced calls, in order. `mainPid` is set to the thread whose calls these are:
// the first one seen (strace -f prefixes each line with it; without -f there is no prefix).
inline QList<TraceCall> readTrace(const QByteArray& text, const TraceScope& scope,
                                  QString* otherThreadsOwnCalls = nullptr)
{
    static const QRegularExpression callLine(QStringLiteral("^(?:(\\d+) +)?(\\w+)\\((.*)$"));
    static const QRegularExpression resumed(QStringLiteral("^(?:(\\d+) +)?<\\.\\.\\. (\\w+) resumed>(.*)$"));
    static const QRegularExpression killedLine(QStringLiteral("^(?:(\\d+) +)?\\+\\+\\+ killed by SIGKILL"));
    QList<TraceCall> calls;
    QHash<QString, int> counts;
    QString mainPid;
    bool pidSeen = false;
    qsizetype unfinished = -1; // the main thread's call whose end comes on a later line
    auto finish = [](TraceCall& call, const QString& tail) {
        const qsizetype eq = tail.lastIndexOf(QStringLiteral(") = "));
        if (eq >= 0)
            call.result = tail.mid(eq + 4).trimmed();
        call.injected = tail.contains(QStringLiteral("(INJECTED)"));
    };
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (const auto k = killedLine.match(line); k.hasMatch()) {
            if ((k.captured(1) == mainPid || !pidSeen) && !calls.isEmpty() && calls.last().result == u"?")
                calls.last().killed = true;
            continue;
        }
        if (const auto r = resumed.match(line); r.hasMatch()) {
            if (r.captured(1) == mainPid && unfinished >= 0) {
                finish(calls[unfinished], r.captured(3));
                unfinished = -1;
            }
            continue;
        }
        const auto m = callLine.match(line);
        if (!m.hasMatch())
            continue;
        const QString pid = m.captured(1);
        if (!pidSeen) {
            mainPid = pid;
            pidSeen = true;
        }
        const QString name = m.captured(2);
        const QString args = m.captured(3);
        if (pid != mainPid) {
            if (otherThreadsOwnCalls && !detail::ownTarget(scope, name, args).isEmpty())
                *otherThreadsOwnCalls += line + u'\n';
            continue;
        }
        TraceCall call;
        call.name = name;
        call.ordinal = ++counts[name];
        call.target = detail::ownTarget(scope, name, args);
        if (isWriteCall(name)) {
            static const QRegularExpression data(QStringLiteral("^\\d+<[^\\n]*?>, \"((?:[^\"\\\\]|\\\\.)*)\""));
            if (const auto d = data.match(args); d.hasMatch())
                call.data = d.captured(1).toLatin1();
        }
        if (args.endsWith(QStringLiteral("<unfinished ...>"))) {
            unfinished = calls.size();
            call.injected = args.contains(QStringLiteral("(INJECTED)"));
        } else {
            finish(call, args);
        }
        calls << call;
    }
    return calls;
}

// The calls on the program's own files and POP3 socket.
inline QList<TraceCall> ownCalls(const QList<TraceCall>& calls)
{
    QList<TraceCall> own;
    for (const TraceCall& call : calls)
        if (!call.target.isEmpty())
            own << call;
    return own;
}

} // namespace mstest
