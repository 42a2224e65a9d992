// Hostile texts from servers, messages and files, driven through the real windows: every payload
// shows literally wherever it lands (status and error lines, message boxes, grid cells, tooltips).
// Literally means: no label reads it as rich text, no tooltip renders a tag, an image or a link of
// it, and no control character acts on the display (each shows as visibleText() shows it).
#include "DovrikWindow.h"
#include "GlimmetWindow.h"
#include "GridDriver.h"
#include "LedgrinWindow.h"
#include "PindleWindow.h"
#include "PopTestServer.h"
#include "PurgerWindow.h"
#include "SkelbyWindow.h"
#include "TestCertificates.h"
#include "ToolRun.h"
#include "core/files/ProgramFiles.h"
#include "core/text/FieldText.h"
#include "core/text/QuotedRecord.h"
#include "core/text/TextTools.h"
#include "ui/shell/Look.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cstring>

using namespace mailshell;
using namespace mstest;

namespace {

// The payloads, as bytes a server or a file holds.
const QList<std::pair<const char*, QByteArray>>& payloads()
{
    static const QList<std::pair<const char*, QByteArray>> table = [] {
        QByteArray long10k;
        while (long10k.size() < 10 * 1024)
            long10k += "<i>ten kB</i> of text, no end in sight ";
        return QList<std::pair<const char*, QByteArray>>{
            {"bold tag", "<b>x</b> and <font color=red>red</font>"},
            {"image with a file URL", "<img src=\"file:///etc/passwd\"> seen"},
            {"link", "<a href=\"http://example.invalid/\">click here</a>"},
            {"entities", "&lt;b&gt; &amp; &#x202E; &nbsp;"},
            {"ANSI escapes", "\x1b[31mred\x1b[0m \x1b]0;title\x07 \xc2\x9b"
                             "2J tab\there"},
            {"bidi controls", "abc \xe2\x80\xae"
                              "fdp.exe\xe2\x80\xac \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f\xd8\x9c"},
            {"percent signs", "%1 %2 %L1 %% 100%"},
            // Invisible characters: a zero-width space, a word joiner, an invisible times, a byte
            // order mark, a deprecated format character, a tag letter, the Hangul filler and an
            // interlinear annotation anchor; the emoji's joiner stays.
            {"invisible characters", "pay\xe2\x80\x8b"
                                     "pal \xe2\x81\xa0"
                                     "a\xe2\x81\xa2"
                                     "b\xef\xbb\xbf\xe2\x81\xaa"
                                     "\xf3\xa0\x81\x81\xe3\x85\xa4\xef\xbf\xb9x \xf0\x9f\x91\xa9\xe2\x80\x8d"
                                     "\xf0\x9f\x92\xbb"},
            {"Latin-1, not UTF-8", "\xe9t\xe9 d\xe9j\xe0 vu"},
            // A server's text is cut after 200 bytes: here in the middle of a character.
            {"UTF-8 across the cut", QByteArray(199, 'a') + "\xc3\xa9t\xc3\xa9 d\xc3\xa9j\xc3\xa0"},
            // Just under the component's cap on a status line, and over it.
            {"8000 bytes", long10k.left(8000)},
            {"10 kB", long10k},
        };
    }();
    return table;
}

// What one widget showed at one moment.
struct Seen {
    QString where; // object name
    QString text;  // its text
    QString tip;   // its tooltip
    // An editable box holds the very characters it is given, being edited (the Host boxes).
    bool editable = false;
};

// Everything the labels, boxes and tooltips of a window showed, sampled whenever its run
// processed events and once more at the end, each distinct text once.
class Samples {
public:
    explicit Samples(QWidget& window)
        : m_window(window)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { take(); });
        m_timer.start(0);
    }
    void take()
    {
        for (QWidget* widget : m_window.findChildren<QWidget*>()) {
            Seen seen{widget->objectName(), {}, widget->toolTip()};
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                seen.text = label->text();
                if (label->textFormat() != Qt::PlainText)
                    m_faults << QStringLiteral("%1 is not plain text").arg(label->objectName());
            } else if (auto* box = qobject_cast<QLineEdit*>(widget)) {
                seen.text = box->text();
                seen.editable = !box->isReadOnly();
            }
            if ((!seen.text.isEmpty() || !seen.tip.isEmpty()) && !m_seen.contains(key(seen))) {
                m_seen.insert(key(seen));
                m_all << seen;
            }
        }
    }
    const QList<Seen>& all() const { return m_all; }
    QStringList faults() const { return QStringList(m_faults.begin(), m_faults.end()); }

private:
    static QString key(const Seen& s) { return s.where + u'\x1f' + s.text + u'\x1f' + s.tip; }
    QWidget& m_window;
    QTimer m_timer;
    QList<Seen> m_all;
    QSet<QString> m_seen;
    QSet<QString> m_faults;
};

// The text a tooltip shows, and why it would not be literal (an image, a link, a table).
QString renderedTip(const QString& tip, QString* fault)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                *fault = QStringLiteral("an image");
            if (format.isAnchor())
                *fault = QStringLiteral("a link");
        }
    }
    if (document.rootFrame()->childFrames().size() > 0)
        *fault = QStringLiteral("a frame or table");
    return document.toPlainText();
}

QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{2028}\\x{2029}\\x{a0}]")));
    return text;
}

// Faults in what a window showed: a text with a control character that would act on the display, a
// tooltip that renders markup or does not read as its widget's text.
QStringList faultsIn(const QList<Seen>& seen)
{
    QStringList faults;
    for (const Seen& s : seen) {
        if (!s.editable && visibleText(s.text) != s.text)
            faults << s.where + QStringLiteral(" shows a control character: ") + s.text.left(80);
        // No payload holds one: it would stand for bytes decoded wrongly.
        if (s.text.contains(QChar::ReplacementCharacter))
            faults << s.where + QStringLiteral(" shows a replacement character: ") + s.text.right(80);
        if (s.tip.isEmpty())
            continue;
        QString fault;
        const QString rendered = renderedTip(s.tip, &fault);
        if (!fault.isEmpty())
            faults << s.where + QStringLiteral("'s tooltip renders ") + fault;
        if (visibleText(rendered, LineEnds::Kept) != rendered)
            faults << s.where + QStringLiteral("'s tooltip shows a control character");
    }
    return faults;
}

// Whether a widget of `where` showed `expected` whole (or, in a tooltip, a beginning of it cut
// after a few hundred characters).
bool shown(const QList<Seen>& seen, const QString& where, const QString& expected, bool inTip = false)
{
    for (const Seen& s : seen) {
        if (s.where != where)
            continue;
        if (!inTip && s.text.contains(expected))
            return true;
        if (inTip) {
            QString fault;
            QString tip = withoutBlanks(renderedTip(s.tip, &fault));
            const QString whole = withoutBlanks(expected);
            // A long text's tooltip is its beginning, cut after a few hundred characters.
            if (tip.endsWith(u'…') && tip.size() > 400) {
                tip.chop(1);
                if (whole.startsWith(tip))
                    return true;
            } else if (tip.contains(whole)) {
                return true;
            }
        }
    }
    return false;
}

QString dump(const QList<Seen>& seen)
{
    QStringList lines;
    for (const Seen& s : seen)
        lines << s.where + QStringLiteral(": ") + s.text.left(120) + QStringLiteral(" | tip: ") + s.tip.left(120);
    return lines.join(u'\n');
}

// A bounce whose headers and body carry the payload.
QByteArray bounceWith(const QByteArray& payload)
{
    return "From: " + payload + "\nTo: " + payload + "\nDate: Tue, 1 Dec 2026 10:00:00 +0100\nSubject: " + payload +
           "\n\nSorry.\nTo: " + payload + "\nSubject: " + payload + "\nend\n";
}

// The payload as a window shows it; `stored` for a field of the suite's files and the message boxes
// that show one, which cannot hold a double quote.
QString visible(const QByteArray& payload, bool stored = false)
{
    return visibleText(fieldText(stored ? NO_QUOTE(payload) : payload));
}

// Whatever a window showed that is not literal, with all it showed; empty when all is well.
QString problemsOf(const Samples& samples, const QList<Seen>& more = {})
{
    const QList<Seen> seen = samples.all() + more;
    const QStringList problems = samples.faults() + faultsIn(seen);
    return problems.isEmpty() ? QString() : problems.join(u'\n') + u'\n' + dump(seen);
}

// Glimmet on "Skelby.log" or Ledgrin on POP3.ini in `folder`, loaded as at its start and shown.
std::unique_ptr<QMainWindow> gridHost(const QString& program, const QString& folder, FlexGrid** grid)
{
    std::unique_ptr<QMainWindow> window;
    if (program == "Glimmet") {
        auto w = std::make_unique<glimmet::GlimmetWindow>(folder);
        w->startUp(QTimeZone("Europe/Berlin"), QLocale(QStringLiteral("en_US")));
        *grid = w->MSFlexGrid1;
        window = std::move(w);
    } else {
        auto w = std::make_unique<ledgrin::LedgrinWindow>(folder);
        w->Load();
        *grid = w->MSFlexGrid1;
        window = std::move(w);
    }
    window->show();
    return window;
}

// What the widgets of a row show of its payload: a message's fields lose their double quotes, and
// a server's text is shown up to 200 bytes (then "..."), a status line past 8 kB being refused by
// the component with its own text.
QString expectedOf(const char* behaviour, const QByteArray& payload)
{
    if (strcmp(behaviour, "message") == 0)
        return visible(payload, true);
    if (strcmp(behaviour, "server name") == 0)
        return visible(payload);
    if (payload.size() > 8192)
        return QStringLiteral("longer than 8192 bytes (602)");
    return visible(payload.left(199));
}

} // namespace

class TstPlainText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serverTexts_data();
    void serverTexts();
    void fileFields_data();
    void fileFields();
    void fileFailures_data();
    void fileFailures();
    void certificateNames_data();
    void certificateNames();
    void visibleForms_data();
    void visibleForms();
    void toolTipCuts_data();
    void toolTipCuts();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TstPlainText::initTestCase()
{
    // The control pictures and the marks for the rest are what the rows below expect.
    QCOMPARE(visibleText(QStringLiteral("\x1b[0m")), QString::fromUtf8("\u241b[0m"));
}

void TstPlainText::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    qputenv("MAILSHELL_DROP_FOLDER", m_folder->path().toLocal8Bit());
}

void TstPlainText::cleanup()
{
    setProgramPlace({}, {});
    qunsetenv("MAILSHELL_DROP_FOLDER");
    m_folder.reset();
}

// Where a server's text lands: the program, the server's behaviour, and the widgets that must show
// the payload.
void TstPlainText::serverTexts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("shownIn");
    QTest::addColumn<QString>("expected"); // what those widgets show of it
    const QList<std::tuple<const char*, const char*, QStringList>> places = {
        {"Pindle", "greeting", {"lbl_StatusE"}},
        // A server name from an account file or a hand-over reaches the status line as it is.
        {"Pindle", "server name", {"lbl_StatusH"}},
        {"Pindle", "PASS", {"lbl_StatusE"}},
        {"Pindle", "STAT", {"lbl_StatusE"}},
        {"Skelby", "message", {"txt_Msg_Sub", "txt_Msg_Fro", "txt_Msg_To", "txt_Msg_To_In", "txt_Msg_Sub_In"}},
        {"Skelby", "DELE", {"lbl_StatusE"}},
        {"Dovrik", "DELE", {"lbl_StatusE"}},
        {"Dovrik", "USER", {"lbl_StatusE"}},
        {"Quassel", "DELE", {"lbl_StatusE"}},
        {"Quorvel", "greeting", {"lbl_StatusE"}},
    };
    for (const auto& [program, behaviour, where] : places)
        for (const auto& [name, payload] : payloads())
            QTest::addRow("%s %s: %s", program, behaviour, name)
                << QString(program) << QString(behaviour) << payload << where << expectedOf(behaviour, payload);
}

void TstPlainText::serverTexts()
{
    QFETCH(QString, program);
    QFETCH(QString, behaviour);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, shownIn);
    QFETCH(QString, expected);

    PopTestServer server;
    QVERIFY(mstest::serveMailbox(server, {bounceWith(behaviour == "message" ? payload : "plain")}));
    if (behaviour == "greeting")
        server.setGreeting("-ERR " + payload);
    else if (behaviour != "message")
        server.setHook([&](const QByteArray& line) -> std::optional<Script> {
            if (line.startsWith(behaviour.toLatin1()))
                return Script{reply("-ERR " + payload)};
            return std::nullopt;
        });

    std::unique_ptr<MailToolWindow> window;
    setProgramPlace(m_folder->path(), program);
    if (program == "Pindle")
        window = std::make_unique<pindle::PindleWindow>();
    else if (program == "Skelby")
        window = std::make_unique<skelby::SkelbyWindow>();
    else if (program == "Dovrik")
        window = std::make_unique<dovrik::DovrikWindow>();
    else
        window = std::make_unique<purgers::PurgerWindow>(program == "Quassel" ? purgers::kQuassel : purgers::kQuorvel);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QSize designed = window->size();
    typeAccount(*window, server);
    if (behaviour == "server name")
        window->txt_Svr->setText(fieldText(payload));
    Samples samples(*window);
    QTest::mouseClick(window->findChild<QPushButton*>("cmd_GO"), Qt::LeftButton);
    QTRY_VERIFY(window->findChild<QPushButton*>("cmd_GO")->isEnabled());
    samples.take();
    (void)window->grab(); // painted whole, whatever it holds

    const QList<Seen>& seen = samples.all();
    const QString problems = problemsOf(samples);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    for (const QString& where : shownIn)
        QVERIFY2(shown(seen, where, expected), qPrintable(where + u'\n' + dump(seen)));
    if (behaviour == "message") {
        for (const QString& where : shownIn)
            QVERIFY2(shown(seen, where, expected, true), qPrintable(where + QStringLiteral(" tooltip\n") + dump(seen)));
    }
    QCOMPARE(window->size(), designed);
}

// Where a file's fields land: Glimmet's cells from "Skelby.log", Ledgrin's from POP3.ini, and the
// tooltips the cells show on hover.
void TstPlainText::fileFields_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("payload");
    for (const char* program : {"Glimmet", "Ledgrin"})
        for (const auto& [name, payload] : payloads())
            QTest::addRow("%s: %s", program, name) << QString(program) << payload;
}

void TstPlainText::fileFields()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, payload);

    QList<int> payloadColumns;
    if (program == "Glimmet") {
        QFile file(m_folder->filePath("Skelby.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(formatRecord({" 1", " 600", payload, payload, payload, payload, payload, payload, "70"}));
        payloadColumns = {3, 5, 6, 7, 8};
    } else {
        QFile file(m_folder->filePath("POP3.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(formatRecord({"10", payload, payload, payload, payload, payload, "110"}));
        payloadColumns = {2, 3, 4, 5};
    }
    FlexGrid* grid = nullptr;
    const std::unique_ptr<QMainWindow> window = gridHost(program, m_folder->path(), &grid);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QSize before = window->size();
    Samples samples(*window);
    QCOMPARE(grid->Rows(), 2);

    const QString expected = visible(payload, true);
    GridDriver mouse(*grid);
    QList<Seen> cells;
    for (int col = 0; col < grid->Cols(); ++col) {
        mouse.hover(1, col);
        cells << Seen{QStringLiteral("cell %1").arg(col), grid->cells().index(1, col).data(Qt::DisplayRole).toString(),
                      grid->toolTip()};
    }
    samples.take();
    (void)window->grab();

    const QString problems = problemsOf(samples, cells);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    for (int col : payloadColumns) {
        const QString where = QStringLiteral("cell %1").arg(col);
        QVERIFY2(shown(cells, where, expected), qPrintable(where + u'\n' + dump(cells)));
        QVERIFY2(shown(cells, where, expected, true), qPrintable(where + QStringLiteral(" tooltip\n") + dump(cells)));
    }
    QCOMPARE(window->size(), before);
}

// A grid host's status bar names the file it could not load, and so the folder: here a folder named
// after the payload ("/" cannot be in a name; names up to 200 bytes).
void TstPlainText::fileFailures_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("payload");
    for (const char* program : {"Glimmet", "Ledgrin"})
        for (const auto& [name, payload] : payloads())
            if (payload.size() <= 200)
                QTest::addRow("%s: %s", program, name) << QString(program) << payload;
}

void TstPlainText::fileFailures()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, payload);
    const QString name = fieldText(QByteArray(payload).replace('/', '|'));
    QVERIFY(QDir(m_folder->path()).mkpath(name));
    const QString folder = m_folder->filePath(name);
    // A folder where the file should be: it cannot be read.
    QVERIFY(QDir(folder).mkdir(program == "Glimmet" ? "Skelby.log" : "POP3.ini"));

    FlexGrid* grid = nullptr;
    const std::unique_ptr<QMainWindow> window = gridHost(program, folder, &grid);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Samples samples(*window);
    samples.take();
    (void)window->grab();

    const QString problems = problemsOf(samples);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY2(shown(samples.all(), "statusLine", visibleText(name)), qPrintable(dump(samples.all())));
    QVERIFY2(shown(samples.all(), "statusLine", visibleText(name), true), qPrintable(dump(samples.all())));
}

// The server's certificate names itself: Pindle shows the name in its status line's tooltip. A
// name holds at most 64 characters of UTF-8.
void TstPlainText::certificateNames_data()
{
    QTest::addColumn<QByteArray>("payload");
    for (const auto& [name, payload] : payloads())
        if (payload.size() <= 64 && fieldText(payload) == QString::fromUtf8(payload))
            QTest::addRow("%s", name) << payload;
}

void TstPlainText::certificateNames()
{
    QFETCH(QByteArray, payload);
    QString subject = QString::fromUtf8(payload);
    for (const char* reserved : {"\\", "/", "+"})
        subject.replace(QString(reserved), u'\\' + QString(reserved));
    const QString error = makeTestCertificates(m_folder->path(), TestCert::Valid, QStringLiteral("/CN=") + subject);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("MAILSHELL_CA_FILE", QFile::encodeName(m_folder->filePath("ca.pem")));
    PopTestServer server;
    QVERIFY(server.listen());
    QVERIFY(server.setTlsFiles(m_folder->filePath("server.pem"), m_folder->filePath("server.key")));
    server.setImplicitTls(true);
    server.setAccount("bob", "secret");

    pindle::PindleWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    typeAccount(window, server);
    window.txt_Prt->setText(server.portText() + QStringLiteral("/tls"));
    Samples samples(window);
    QTest::mouseClick(window.cmd_GO, Qt::LeftButton);
    QTRY_VERIFY(window.cmd_GO->isEnabled());
    samples.take();
    qunsetenv("MAILSHELL_CA_FILE");

    const QString problems = problemsOf(samples);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY2(shown(samples.all(), "lbl_StatusH", QStringLiteral("Normally Disconnected")),
             qPrintable(dump(samples.all())));
    QVERIFY2(shown(samples.all(), "lbl_StatusH", visible(payload), true), qPrintable(dump(samples.all())));
}

// How the characters that would act on a display are shown, and that the rest is left alone.
void TstPlainText::visibleForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keepLineEnds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup stays as typed") << QString("<b>x</b> &amp;") << false << QString("<b>x</b> &amp;");
    QTest::newRow("ESC, BEL, NUL, DEL") << QString::fromUtf8("\x1b[31m\x07\0\x7f", 8) << false
                                        << QString::fromUtf8("\u241b[31m\u2407\u2400\u2421");
    QTest::newRow("tab, CR and LF in a line")
        << QString("a\tb\r\nc") << false << QString::fromUtf8("a\u2409b\u240d\u240ac");
    QTest::newRow("LF kept in a tooltip") << QString("a\r\nb") << true << QString::fromUtf8("a\u240d\nb");
    QTest::newRow("C1 control") << QString::fromUtf8("\u009b2J") << false << QString("<U+009B>2J");
    QTest::newRow("bidi overrides and isolates")
        << QString::fromUtf8("a\u202Eb\u202Cc\u2066d\u2069\u200F\u061C") << false
        << QString("a<U+202E>b<U+202C>c<U+2066>d<U+2069><U+200F><U+061C>");
    QTest::newRow("line and paragraph separators")
        << QString::fromUtf8("a\u2028b\u2029") << true << QString("a<U+2028>b<U+2029>");
    QTest::newRow("zero-width space, word joiner, invisible operators")
        << QString::fromUtf8("a\u200Bb\u2060c\u2061\u2062\u2063\u2064d") << false
        << QString("a<U+200B>b<U+2060>c<U+2061><U+2062><U+2063><U+2064>d");
    QTest::newRow("byte order mark, deprecated format characters")
        << QString::fromUtf8("x\uFEFFa\u206Ab\u206F") << false << QString("x<U+FEFF>a<U+206A>b<U+206F>");
    QTest::newRow("Hangul fillers, interlinear annotation, Mongolian vowel separator")
        << QString::fromUtf8("\u3164\u115F\u1160\uFFA0\uFFF9a\uFFFAb\uFFFB\u180E") << false
        << QString("<U+3164><U+115F><U+1160><U+FFA0><U+FFF9>a<U+FFFA>b<U+FFFB><U+180E>");
    QTest::newRow("tag characters and musical format characters")
        << QString::fromUtf8("a\U000E0001\U000E0041\U000E007F\U0001D173b") << false
        << QString("a<U+E0001><U+E0041><U+E007F><U+1D173>b");
    // The flag of Scotland is a black flag, the tags "gbsct" and a cancel tag.
    QTest::newRow("an emoji flag's tags stay")
        << QString::fromUtf8("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F!") << false
        << QString::fromUtf8("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F!");
    QTest::newRow("tags after a black flag without their cancel tag are marked")
        << QString::fromUtf8("\U0001F3F4\U000E0067\U000E0062x") << false
        << QString::fromUtf8("\U0001F3F4<U+E0067><U+E0062>x");
    QTest::newRow("joiners and selectors that scripts and emoji need")
        << QString::fromUtf8(
               "\u0915\u094D\u200D\u0937 \u0645\u200C\u06CC a\u034Fb \u2764\uFE0F \U0001F469\u200D\U0001F4BB")
        << false
        << QString::fromUtf8(
               "\u0915\u094D\u200D\u0937 \u0645\u200C\u06CC a\u034Fb \u2764\uFE0F \U0001F469\u200D\U0001F4BB");
    QTest::newRow("letters of any script, joiners, emoji")
        << QString::fromUtf8("Caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600\u200D\u00A0") << false
        << QString::fromUtf8("Caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600\u200D\u00A0");
}

void TstPlainText::visibleForms()
{
    QFETCH(QString, text);
    QFETCH(bool, keepLineEnds);
    QFETCH(QString, shown);
    QCOMPARE(visibleText(text, keepLineEnds ? LineEnds::Kept : LineEnds::Shown), shown);
}

// A tooltip cuts long texts and breaks long lines, never between the two halves of a character.
void TstPlainText::toolTipCuts_data()
{
    QTest::addColumn<QString>("text");
    const QString face = QString::fromUtf8("\U0001F600");
    QTest::newRow("a character across the cut") << QString(599, u'a') + face + face;
    QTest::newRow("a character across a line break") << QString(79, u'a') + face + QString(100, u'b');
}

void TstPlainText::toolTipCuts()
{
    QFETCH(QString, text);
    QString fault;
    const QString rendered = renderedTip(plainToolTip(text), &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    for (qsizetype i = 0; i < rendered.size(); ++i) {
        const QChar c = rendered.at(i);
        const bool whole = c.isHighSurrogate()  ? i + 1 < rendered.size() && rendered.at(i + 1).isLowSurrogate()
                           : c.isLowSurrogate() ? i > 0 && rendered.at(i - 1).isHighSurrogate()
                                                : true;
        QVERIFY2(whole, qPrintable(QStringLiteral("half a character at %1").arg(i)));
    }
    QVERIFY(withoutBlanks(text).startsWith(withoutBlanks(rendered).chopped(rendered.endsWith(u'…') ? 1 : 0)));
}

QTEST_MAIN(TstPlainText)
#include "tst_plaintext.moc"
