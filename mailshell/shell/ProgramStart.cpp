#include "ProgramStart.h"

#include "ipc/AccountHandOver.h"
#include "ipc/Probe.h"
#include "ipc/SingleInstance.h"
#include "signin/AccountSecrets.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>

namespace mailshell {

QString argumentText(int argc, char** argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words.join(u' ');
}

int& qtArgumentCount()
{
    static int count = 1;
    return count;
}

namespace {

// The frame's share of a window's size: known once the window is shown, and before that where the
// platform knows it (nothing otherwise).
QSize frameExtra(const QWidget* window)
{
    if (window->isVisible())
        return window->frameGeometry().size() - window->size();
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins frame = handle->frameMargins();
        return {frame.left() + frame.right(), frame.top() + frame.bottom()};
    }
    return {0, 0};
}

// Shrinks a window that is larger than the room on its screen, as far as its minimum size allows,
// and moves a window that reaches past the available area back into it.
void keepOnScreen(QWidget* window, const QScreen* screen)
{
    const QRect available = screen->availableGeometry();
    const QSize room = available.size() - frameExtra(window);
    const QSize fitted = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);
    const QSize outer = window->size() + frameExtra(window);
    const int x =
        std::clamp(window->x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width()));
    const int y =
        std::clamp(window->y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != window->pos())
        window->move(x, y);
}

} // namespace

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The platform window, whose frame some platforms know before it is shown.
    (void)window->winId();
    // A window larger than the screen would be centred at negative coordinates, its menus and first
    // controls out of reach: it shrinks first.
    keepOnScreen(window, screen);
    const QRect whole = screen->geometry();
    const QSize size = window->size() + frameExtra(window);
    window->move(whole.x() + (whole.width() - size.width()) / 2, whole.y() + (whole.height() - size.height()) / 2);
    keepOnScreen(window, screen);
}

void bringToFront(QWidget* window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {

// Centre, caption, single instance. True when this is the only instance; `ruleOff` says why the
// rule could not be applied.
bool claimInstance(QWidget* window, const QString& title, QString* ruleOff)
{
    centreOnScreen(window);
    window->setWindowTitle(title);
    auto* instance = new SingleInstance(title, window);
    switch (instance->claim()) {
    case SingleInstance::Outcome::Second: return false;
    case SingleInstance::Outcome::Unavailable:
        std::fprintf(stderr, "%s: single-instance rule off: %s\n", qPrintable(title),
                     qPrintable(instance->errorText()));
        *ruleOff = QStringLiteral("Single instance and hand-over off: %1").arg(instance->errorText());
        break;
    case SingleInstance::Outcome::First: break;
    }
    QObject::connect(instance, &SingleInstance::raiseRequested, window, [window] {
        bringToFront(window);
        probeReport(QStringLiteral("raise"), window);
    });
    return true;
}

} // namespace

int runProgram(int argc, char** argv, const ProgramRun& run)
{
    Probe::readAtStart();
    ProgramArguments arguments;
    // Taken out of the environment before anything could start another program with it.
    if (run.takesHandedPassword)
        arguments.handedPassword = takeTestPassword();
    arguments.text = argumentText(argc, argv);
    QApplication app(qtArgumentCount(), argv);
    // The one source of login secrets for every component of the program: passwords, password
    // commands, the keyring and the sign-ins' tokens.
    AccountSecrets secrets;
    const ScopedSecretSource source(&secrets);
    const std::unique_ptr<QWidget> window = run.makeWindow(arguments);
    QString ruleOff;
    if (!claimInstance(window.get(), run.title, &ruleOff))
        return 0;
    probeTriggers(window.get());
    if (run.firstStep)
        run.firstStep(*window, arguments);
    if (!ruleOff.isEmpty() && run.tellRuleOff)
        run.tellRuleOff(*window, ruleOff);
    window->show();
    if (run.started)
        run.started(*window);
    return app.exec();
}

void probeTriggers(QWidget* window)
{
    const QStringList names = Probe::settings().triggers;
    if (names.isEmpty())
        return;
    // The items are chosen from the program's own event loop, once the window is shown: a start-up
    // that turns the event loop before (Glimmet's Load) is not overtaken.
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window, names, timer] {
        if (!window->isVisible() || QThread::currentThread()->loopLevel() != 1)
            return;
        timer->stop();
        timer->deleteLater();
        for (const QString& name : names) {
            if (name == u"close") {
                probeReport(QStringLiteral("done"), window, true);
                window->close();
                return;
            }
            if (QAction* item = window->findChild<QAction*>(name))
                item->trigger();
            else if (QAbstractButton* button = window->findChild<QAbstractButton*>(name))
                button->click();
        }
        probeReport(QStringLiteral("done"), window, true);
    });
    timer->start(0);
}

void probeReport(const QString& event, const QWidget* window, bool withLabels)
{
    if (!Probe::reporting())
        return;
    QStringList fields{event};
    for (const QLineEdit* box : window->findChildren<QLineEdit*>()) {
        if (box->objectName().isEmpty())
            continue;
        const QString text = box->echoMode() == QLineEdit::Normal ? box->text() : QString(box->text().size(), u'*');
        fields << box->objectName() + u'=' + text;
    }
    for (const QLabel* label : withLabels ? window->findChildren<QLabel*>() : QList<QLabel*>{}) {
        if (label->objectName().isEmpty() || !label->isVisibleTo(window))
            continue;
        QString text = label->text();
        text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        fields << label->objectName() + u'=' + text;
    }
    Probe::append((fields.join(u'\t') + u'\n').toUtf8());
}

} // namespace mailshell
