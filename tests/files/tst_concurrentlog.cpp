// The sweeper appending to "Skelby.log" while the viewer loads, saves, clears and kills it: seeded,
// replayable schedules of the real code on both sides (the sweep's log in a worker thread, the
// viewer's window in this one, each taking the log lock on its own), checked after every step
// against a reference model of what the log and the grid must hold.
//
// Steps of a schedule run one side alone or both at once. Where both run at once, the order in
// which they take the lock is the system's choice, so the model follows every order the two
// sequences allow and keeps those that match what is seen: the log's bytes and the grid's records
// after the step. A schedule fails when no order explains what is seen.
//
// Clear and Kill are the File menu's: the viewer's through its window's menus (each followed by a
// Load), the sweeper's through the same shared code, under the log lock; the model empties (or
// creates empty) or deletes the log.
//
// MAILSHELL_CONCURRENT_SEED=N replays the one schedule N; otherwise MAILSHELL_CONCURRENT_ROUNDS
// schedules (default 200) are run, from seed MAILSHELL_CONCURRENT_FIRST (default 1).
#include "GlimmetWindow.h"
#include "SweepLog.h"
#include "core/text/QuotedRecord.h"
#include "ui/shell/CompanionMenus.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace glimmet;

namespace {

constexpr int kWaitMs = 5000;

qint64 envNumber(const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// One message as the sweep has read it. Its numbers are plain decimals, which the grid shows and
// saves as they are, so that its record keeps its bytes through a Load and a Save.
skelby::MessageDisplay sweptMessage(int number, const QByteArray& subject)
{
    skelby::MessageDisplay display;
    display.number = QString::number(number);
    display.size = QString::number(1000 + number * 7);
    display.subject = subject;
    display.date = "Mon, 22 May 2000 10:00:00 +0200";
    display.from = "Mail Delivery System <MAILER-DAEMON@example.net>";
    display.to = "bounces@example.com";
    display.toIn = "someone" + QByteArray::number(number) + "@example.org";
    display.subIn = "Inner subject";
    display.bodyLines = QStringLiteral("70");
    return display;
}

// The record that Save writes for the one blank row of a reset grid.
const QByteArray kBlankRecord = mailshell::formatRecord(QList<QByteArray>(kFieldCount));

QList<QByteArray> lines(QByteArrayView bytes)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf(QByteArrayView("\r\n"), from);
        const qsizetype next = end < 0 ? bytes.size() : end + 2;
        out << bytes.sliced(from, next - from).toByteArray();
        from = next;
    }
    return out;
}

// The one-lock operations of both programs, as the model sees them.
enum class Op { Open, Append, Close, Load, Save, Truncate, Remove, DeleteRow };

struct Atom {
    Op op;
    QByteArray record;                   // Append: the message's record
    int row = 0;                         // DeleteRow: which data row, modulo their number
    skelby::MessageDisplay message = {}; // Append: what the sweep logs
    bool byMenu = false;                 // Clear, Kill: the viewer's menu item, which loads after them
    bool doneBefore = false;             // Load: run by the menu item before it
};

QString describe(const Atom& a)
{
    switch (a.op) {
    case Op::Open: return "open";
    case Op::Append: return "append " + QString::fromLatin1(a.record.split(',').mid(0, 3).join(','));
    case Op::Close: return "close";
    case Op::Load: return "Load";
    case Op::Save: return "Save";
    case Op::Truncate: return "Clear";
    case Op::Remove: return "Kill";
    case Op::DeleteRow: return QString("delete row %1").arg(a.row);
    }
    return {};
}

// What the log and the viewer must hold.
struct Model {
    std::optional<QByteArray> file; // none: there is no log
    QList<QByteArray> grid;         // the records of the grid's data rows
    QList<QByteArray> carried;      // appended since the viewer's last Load, or the last Clear or Kill

    QByteArray key() const
    {
        QByteArray k = file ? "F" + *file : "-";
        k += '\0' + grid.join() + '\0' + carried.join();
        return k;
    }

    void apply(const Atom& a)
    {
        switch (a.op) {
        case Op::Open:
            if (!file)
                file = QByteArray();
            break;
        case Op::Append:
            file = file.value_or(QByteArray()) + a.record; // a deleted log comes back
            carried << a.record;
            break;
        case Op::Close: break;
        case Op::Load:
            if (!file)
                file = QByteArray();
            grid = lines(*file);
            if (grid.isEmpty())
                grid << kBlankRecord; // the reset grid's one row
            carried.clear();
            break;
        case Op::Save:
            // The grid's rows, and every record appended since the grid was read.
            file = grid.join() + carried.join();
            break;
        case Op::Truncate:
            file = QByteArray();
            carried.clear();
            break;
        case Op::Remove:
            file.reset();
            carried.clear();
            break;
        case Op::DeleteRow:
            if (grid.size() > 1)
                grid.removeAt(a.row % grid.size());
            break;
        }
    }
};

// Every order of two sequences that keeps the order within each.
void interleavings(const QList<Atom>& a, const QList<Atom>& b, QList<Atom>& prefix, QList<QList<Atom>>& out)
{
    if (a.isEmpty() || b.isEmpty()) {
        out << prefix + a + b;
        return;
    }
    for (int side = 0; side < 2; ++side) {
        const QList<Atom>& from = side == 0 ? a : b;
        prefix << from.first();
        if (side == 0)
            interleavings(a.mid(1), b, prefix, out);
        else
            interleavings(a, b.mid(1), prefix, out);
        prefix.removeLast();
    }
}

// One step of a schedule: the sweep's atoms, the viewer's atoms, or both at once.
struct Step {
    QList<Atom> sweep;
    QList<Atom> viewer;
    int sweepDelayUs = 0;
    int viewerDelayUs = 0;
    QList<int> gapsUs; // between the sweep's atoms
};

QString describe(const Step& s)
{
    QStringList sweep, viewer;
    for (const Atom& a : s.sweep)
        sweep << describe(a);
    for (const Atom& a : s.viewer)
        viewer << describe(a);
    if (!sweep.isEmpty() && !viewer.isEmpty())
        return QString("[sweep: %1] || [viewer: %2]").arg(sweep.join(", "), viewer.join(", "));
    return sweep.isEmpty() ? "viewer: " + viewer.join(", ") : "sweep: " + sweep.join(", ");
}

// The schedule of a seed: sweep runs over mailboxes (a run often sweeps the same messages again, as
// after a QUIT that never came, so the same records are appended again), and the viewer's operations.
QList<Step> schedule(quint32 seed)
{
    std::mt19937 random(seed);
    const auto below = [&random](int n) { return int(random() % quint32(n)); };
    QList<Step> steps;
    bool runOpen = false;
    QList<skelby::MessageDisplay> mailbox, lastMailbox;
    int next = 0;
    int fresh = 0;
    const auto sweepPart = [&](Step& step) {
        if (!runOpen) {
            if (lastMailbox.isEmpty() || below(2) == 0) {
                mailbox.clear();
                const int count = 2 + below(5);
                for (int n = 1; n <= count; ++n)
                    mailbox << sweptMessage(n, below(3) == 0 ? QByteArray("Undelivered")
                                                             : "Bounce " + QByteArray::number(++fresh));
            } else {
                mailbox = lastMailbox;
            }
            lastMailbox = mailbox;
            next = 0;
            runOpen = true;
            step.sweep << Atom{Op::Open, {}};
        }
        const int count = 1 + below(3);
        for (int i = 0; i < count && next < mailbox.size(); ++i) {
            const skelby::MessageDisplay& message = mailbox[next++];
            step.sweep << Atom{Op::Append, skelby::bounceRecord(message), 0, message};
            step.gapsUs << below(400);
        }
        if (next >= mailbox.size() || below(6) == 0) {
            step.sweep << Atom{Op::Close, {}};
            runOpen = false;
        }
        step.sweepDelayUs = below(1500);
    };
    const auto viewerPart = [&](Step& step) {
        const int pick = below(100);
        if (pick < 25)
            step.viewer << Atom{Op::Load, {}};
        else if (pick < 50)
            step.viewer << Atom{Op::Save, {}};
        else if (pick < 65)
            step.viewer << Atom{Op::DeleteRow, {}, below(8)};
        else if (pick < 75)
            step.viewer << Atom{Op::Truncate, {}, 0, {}, true}
                        << Atom{Op::Load, {}, 0, {}, false, true}; // the viewer's Clear
        else if (pick < 85)
            step.viewer << Atom{Op::Remove, {}, 0, {}, true}
                        << Atom{Op::Load, {}, 0, {}, false, true}; // the viewer's Kill
        else if (pick < 93)
            step.viewer << Atom{Op::Truncate, {}}; // the sweeper's Clear
        else
            step.viewer << Atom{Op::Remove, {}}; // the sweeper's Kill
        step.viewerDelayUs = below(1500);
    };
    const int count = 10 + below(15);
    for (int i = 0; i < count; ++i) {
        Step step;
        const int kind = below(100);
        if (kind < 35 || kind >= 60)
            sweepPart(step);
        if (kind >= 35)
            viewerPart(step);
        steps << step;
    }
    if (runOpen)
        steps << Step{{Atom{Op::Close, {}}}, {}, 0, 0, {}};
    return steps;
}

std::optional<QByteArray> readLog(const QString& folder)
{
    QFile file(QDir(folder).filePath("Skelby.log"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString shown(const std::optional<QByteArray>& bytes)
{
    return bytes ? QString::fromLatin1(*bytes).replace("\r\n", "\n    ") : QString("<no log>");
}

struct Figures {
    qint64 schedules = 0, steps = 0, bothAtOnce = 0, appends = 0, loads = 0, saves = 0, clears = 0, kills = 0,
           deletes = 0, tornLines = 0, mostOrders = 0;
};

} // namespace

class TstConcurrentLog : public QObject {
    Q_OBJECT
private slots:
    void sweepAgainstViewer();

private:
    // Runs one schedule; an empty text when everything seen matched the model, else what did not.
    QString run(quint32 seed, Figures& figures);
};

QString TstConcurrentLog::run(quint32 seed, Figures& figures)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return "no temporary folder";
    const QString path = folder.filePath("Skelby.log");
    const QString lockPath = path + ".lock";
    skelby::SweepLog sweepLog(kWaitMs);
    sweepLog.setFiles(mailshell::BounceFiles::in(folder.path()));
    GlimmetWindow window(folder.path());
    window.log().setLockWaitMs(kWaitMs);
    window.menus->setLockWaitMs(kWaitMs);
    window.startUp(QTimeZone::utc(), QLocale::c());

    QList<Model> states(1);
    states[0].apply(Atom{Op::Load, {}});
    QSet<QByteArray> knownLines{kBlankRecord};
    const QList<Step> steps = schedule(seed);
    QStringList done;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        done << QString("%1. %2").arg(i + 1).arg(describe(step));
        QStringList failures;
        const auto runSweep = [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(step.sweepDelayUs));
            int gap = 0;
            for (const Atom& a : step.sweep) {
                mailshell::FileResult result;
                if (a.op == Op::Open)
                    result = sweepLog.open();
                else if (a.op == Op::Append)
                    result = sweepLog.append(a.message);
                else
                    result = sweepLog.close();
                if (!result)
                    failures << "sweep: " + result.error;
                if (a.op == Op::Append && gap < step.gapsUs.size())
                    std::this_thread::sleep_for(std::chrono::microseconds(step.gapsUs[gap++]));
            }
        };
        std::thread sweeper;
        if (!step.sweep.isEmpty())
            sweeper = std::thread(runSweep);
        if (!step.viewer.isEmpty()) {
            std::this_thread::sleep_for(std::chrono::microseconds(step.viewerDelayUs));
            for (const Atom& a : step.viewer) {
                switch (a.op) {
                case Op::Load:
                    if (!a.doneBefore)
                        window.Load();
                    ++figures.loads;
                    break;
                case Op::Save:
                    window.Save();
                    ++figures.saves;
                    break;
                case Op::Truncate:
                    if (a.byMenu)
                        window.menus->Clear();
                    else if (const mailshell::FileResult cleared = mailshell::clearFile(path, lockPath, kWaitMs);
                             !cleared)
                        failures << "Clear: " + cleared.error;
                    ++figures.clears;
                    break;
                case Op::Remove:
                    if (a.byMenu)
                        window.menus->Kill();
                    else if (const mailshell::FileResult killed = mailshell::killFile(path, lockPath, kWaitMs); !killed)
                        failures << "Kill: " + killed.error;
                    ++figures.kills;
                    break;
                case Op::DeleteRow: {
                    mailshell::GridModel& cells = window.MSFlexGrid1->cells();
                    const int rows = cells.rowCount() - 1;
                    if (rows > 1)
                        cells.removeGridRows(1 + a.row % rows, 1);
                    ++figures.deletes;
                    break;
                }
                default: break;
                }
                if (!window.statusText().isEmpty())
                    failures << "viewer: " + window.statusText();
            }
        }
        if (sweeper.joinable())
            sweeper.join();
        for (const Atom& a : step.sweep) {
            if (a.op == Op::Append) {
                ++figures.appends;
                knownLines << a.record;
            }
        }
        ++figures.steps;
        if (!step.sweep.isEmpty() && !step.viewer.isEmpty())
            ++figures.bothAtOnce;
        if (!failures.isEmpty())
            return QString("step %1 failed: %2").arg(i + 1).arg(failures.join("; "));

        // Every order the step allows, then those that explain what is seen.
        QList<QList<Atom>> orders;
        QList<Atom> prefix;
        interleavings(step.sweep, step.viewer, prefix, orders);
        figures.mostOrders = std::max<qint64>(figures.mostOrders, orders.size());
        const std::optional<QByteArray> seenLog = readLog(folder.path());
        const QByteArray seenGrid = gridRecords(window.MSFlexGrid1->cells());
        for (const QByteArray& line : lines(seenLog.value_or(QByteArray())))
            if (!knownLines.contains(line))
                ++figures.tornLines;
        QList<Model> next;
        QSet<QByteArray> keys;
        for (const Model& state : states) {
            for (const QList<Atom>& order : orders) {
                Model m = state;
                for (const Atom& a : order)
                    m.apply(a);
                if (m.file != seenLog || m.grid.join() != seenGrid)
                    continue;
                if (!keys.contains(m.key())) {
                    keys.insert(m.key());
                    next << m;
                }
            }
        }
        if (next.isEmpty()) {
            Model expected = states.first();
            for (const Atom& a : orders.first())
                expected.apply(a);
            return QString("after step %1 nothing the model allows was seen.\nSchedule:\n  %2\n"
                           "Log seen:\n    %3\nLog expected (one order):\n    %4\nGrid seen:\n    %5\n"
                           "Grid expected (that order):\n    %6")
                .arg(i + 1)
                .arg(done.join("\n  "), shown(seenLog), shown(expected.file), shown(seenGrid),
                     shown(expected.grid.join()));
        }
        states = next;
    }
    ++figures.schedules;
    return {};
}

void TstConcurrentLog::sweepAgainstViewer()
{
    Figures figures;
    const qint64 single = envNumber("MAILSHELL_CONCURRENT_SEED", -1);
    const qint64 first = single >= 0 ? single : envNumber("MAILSHELL_CONCURRENT_FIRST", 1);
    const qint64 rounds = single >= 0 ? 1 : envNumber("MAILSHELL_CONCURRENT_ROUNDS", 200);
    for (qint64 seed = first; seed < first + rounds; ++seed) {
        const QString failure = run(quint32(seed), figures);
        if (!failure.isEmpty())
            qWarning().noquote() << failure; // whole: a failure message would be cut short
        QVERIFY2(failure.isEmpty(),
                 qPrintable(QString("seed %1 failed (replay with MAILSHELL_CONCURRENT_SEED=%1)").arg(seed)));
    }
    qInfo("schedules %lld, steps %lld (both sides at once %lld), appends %lld, Loads %lld, Saves %lld, "
          "Clears %lld, Kills %lld, row deletions %lld, torn lines %lld, most orders of one step %lld",
          figures.schedules, figures.steps, figures.bothAtOnce, figures.appends, figures.loads, figures.saves,
          figures.clears, figures.kills, figures.deletes, figures.tornLines, figures.mostOrders);
    QCOMPARE(figures.tornLines, 0);
}

QTEST_MAIN(TstConcurrentLog)
#include "tst_concurrentlog.moc"
