// Ledgrin as the program runs (the same start-up, Load and window), with a driver that a process
// test steers from outside, as an operator would with the mouse: the test copies this program into
// its program folder as "Ledgrin", so that a mail tool's account button starts it.
//
// The driver reads commands, one a line, from the file named by LEDGRIN_TEST_DRIVER, which the test
// appends to, and answers each on a line of that name plus ".out":
//     select ROW COL ROWSEL COLSEL   the grid's selection
//     click NAME                     a button of the window
//     trigger NAME                   a menu item of the window
//     status                         the status line's text, on a line "status TEXT"
//     texts                          every text the window shows or gives a screen reader, each
//                                    on a line "text NAME: TEXT" (WindowTexts.h)
//     env NAME [VALUE]               sets (or, without a value, unsets) an environment variable,
//                                    for the programs Ledgrin starts from then on
//     quit                           close the window, which ends the program
// Once the window is shown it answers "ready PID". The message box is shown through a seam that
// answers "messagebox TITLE|TEXT|ICON|BUTTONS" instead of waiting for a click.
#include "LedgrinWindow.h"
#include "WindowTexts.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

class Driver : public QObject {
public:
    Driver(ledgrin::LedgrinWindow& window, const QString& commands)
        : QObject(&window)
        , m_window(window)
        , m_commands(commands)
    {
        window.setMessageBoxShower([this](QMessageBox& box) {
            answer(QStringLiteral("messagebox %1|%2|%3|%4")
                       .arg(box.windowTitle(), box.text(), QString::number(int(box.icon())),
                            QString::number(int(box.standardButtons()))));
        });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Driver::poll);
        timer->start(20);
        answer(QStringLiteral("ready %1").arg(QCoreApplication::applicationPid()));
    }

private:
    void poll()
    {
        // A command still running (the wait for a tester) is not interrupted by the next one.
        if (m_busy)
            return;
        QFile file(m_commands);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray all = file.readAll();
        const qsizetype end = all.lastIndexOf('\n') + 1;
        if (end <= m_read)
            return;
        const QList<QByteArray> lines = all.sliced(m_read, end - m_read).split('\n');
        m_read = end;
        m_busy = true;
        for (const QByteArray& line : lines)
            if (!line.isEmpty())
                run(QString::fromUtf8(line));
        m_busy = false;
    }

    void run(const QString& command)
    {
        const QStringList words = command.split(u' ');
        bool ok = true;
        if (words[0] == "select" && words.size() == 5) {
            m_window.recordGrid->setSelection({words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt()});
        } else if (words[0] == "click" && words.size() == 2) {
            auto* button = m_window.findChild<QPushButton*>(words[1]);
            ok = button != nullptr;
            if (button)
                button->click();
        } else if (words[0] == "trigger" && words.size() == 2) {
            auto* action = m_window.findChild<QAction*>(words[1]);
            ok = action != nullptr;
            if (action)
                action->trigger();
        } else if (words[0] == "status" && words.size() == 1) {
            answer(QStringLiteral("status ") + m_window.statusText());
        } else if (words[0] == "texts" && words.size() == 1) {
            for (const QString& text : mstest::windowTexts({&m_window}))
                answer(QStringLiteral("text ") + text);
        } else if (words[0] == "env" && words.size() >= 2) {
            const QByteArray name = words[1].toUtf8();
            if (words.size() == 2)
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), QStringList(words.mid(2)).join(u' ').toUtf8());
        } else if (words[0] == "quit") {
            m_window.close();
        } else {
            ok = false;
        }
        answer((ok ? QStringLiteral("done ") : QStringLiteral("refused ")) + command);
    }

    void answer(const QString& line)
    {
        QFile file(m_commands + QStringLiteral(".out"));
        if (file.open(QIODevice::Append | QIODevice::WriteOnly))
            file.write((line + u'\n').toUtf8());
    }

    ledgrin::LedgrinWindow& m_window;
    QString m_commands;
    qsizetype m_read = 0;
    bool m_busy = false;
};

} // namespace

int main(int argc, char** argv)
{
    return ledgrin::runLedgrin(argc, argv, [](ledgrin::LedgrinWindow& window) {
        const QString commands = qEnvironmentVariable("LEDGRIN_TEST_DRIVER");
        if (!commands.isEmpty())
            new Driver(window, commands);
    });
}
