#pragma once

#include "BounceLog.h"
#include "CsvExport.h"
#include "GmtDates.h"
#include "LogLoad.h"
#include "ui/grid/GridHostWindow.h"
#include "ui/shell/CompanionMenus.h"

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace glimmet {

class QueryPanel;

// The program title: the window's caption and the key of the single-instance rule.
inline constexpr char kTitle[] = "Peep into Skelby .log";

// The folder of the running program, where "Skelby.log" lies.
QString programFolder();

// Test aid: with MAILSHELL_PROBE_FILE set, appends the grid to that file, one line per row
// ("grid", the row number, then its cells, separated by tabs), then a line "loaded". Does nothing
// otherwise.
void probeGrid(const class GlimmetWindow& window);

// frm_Glimmet, the bounce log viewer: the sweeper's log in a twelve-column grid, with the counters,
// LOAD, RESEQUENCE and SAVE, the File menu and the record grid's controls and Grid menu (select,
// flag, delete, sort, edit in place). Failures of Load and Save are told in the status bar until the
// next Load or Save; there is no message box. Beside the designed window, the Bounces menu and the
// panel it opens (QueryPanel) find and filter rows, list the bounced addresses, picture the bounces
// over time and per domain, and export the list and the shown rows as CSV; with the bounce report
// beside the log (Skelby.bounces.csv), the addresses' kinds, the kinds over time, and the report and
// the addresses to remove as exports.
class GlimmetWindow : public mailshell::GridHostWindow {
    Q_OBJECT
public:
    // The log is "Skelby.log" in `folder`.
    explicit GlimmetWindow(const QString& folder, QWidget* parent = nullptr);

    // The first instance's first step: the date normaliser's set-up with the machine's zone and
    // locale (or those given), then Load.
    void startUp(const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale::system());

    // The empty layout: headers, widths and alignments, one blank row "001", the counters refreshed
    // (the record grid's reset for this layout; Delete runs it when the last data row would go).
    void gridReset();
    // The whole log into the grid, after a grid reset. A Load that takes long shows its progress
    // and can be cancelled (runInSteps): the grid, the counters and what a Save takes as read then
    // stay as they were.
    void Load();
    // How a Load reads and makes rows in its steps (tests take small steps).
    void setLoadPace(LogLoad::Pace pace) { m_loadPace = pace; }
    // Columns 1 to 9 of every data row over the log, keeping the records appended since the Load.
    void Save();
    // Seq of every data row := its row number, top to bottom.
    void ReSequence();

    // The file an export goes to and its form (a bare path is for spreadsheets); an empty path
    // exports nothing.
    struct ExportChoice {
        ExportChoice(const QString& toPath = {}, CsvForm asForm = CsvForm::Spreadsheet)
            : path(toPath)
            , form(asForm)
        {
        }
        QString path;
        CsvForm form;
    };
    // Asks for the file an export goes to, given the dialog's caption and the file it suggests: a
    // file dialog, whose file types choose the form (for spreadsheets first), unless a test gives
    // its own.
    using FileChooser = std::function<ExportChoice(const QString& caption, const QString& suggested)>;
    void setExportFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The list of bounced addresses, and the shown rows of the grid, as CSV (CsvExport) into the
    // file chosen, replaced whole. The status bar says what was written, and in which form, or why
    // nothing was.
    void exportAddresses();
    void exportShownRows();
    // The bounce report beside the log as CSV, and "addresses to remove": the addresses whose
    // latest report row is hard, one per line.
    void exportReport();
    void exportToRemove();

    // The date normaliser as the start-up set it up.
    const GMTDates& dates() const { return m_dates; }
    // The log file the window reads and writes.
    BounceLog& log() { return m_log; }
    QGroupBox* frameFiles = nullptr;
    QLineEdit* txt_Info1 = nullptr;
    QLineEdit* txt_Info2 = nullptr;
    QMenu* MnuFile = nullptr;
    QAction* MnuLoad = nullptr;
    QAction* MnuSave = nullptr;
    QAction* MnuReSequence = nullptr;
    // Clear and Kill of the log (each followed by a Load), Explorer1, Explorer2 and Apps (NotePad,
    // Skelby, ScanMail).
    mailshell::CompanionMenus* menus = nullptr;
    // The Bounces menu and its panel.
    QMenu* MnuBounces = nullptr;
    QAction* MnuFind = nullptr;
    QAction* MnuFindNext = nullptr;
    QAction* MnuFindPrevious = nullptr;
    QAction* MnuFilter = nullptr;
    QAction* MnuClearFilter = nullptr;
    QAction* MnuAddresses = nullptr;
    QAction* MnuPicture = nullptr;
    QAction* MnuExportAddresses = nullptr;
    QAction* MnuExportRows = nullptr;
    QAction* MnuExportReport = nullptr;
    QAction* MnuExportToRemove = nullptr;
    QueryPanel* questions = nullptr;
    // The bounce report's state after the last Load, in the status bar: its rows, the lines that did
    // not read, or that there is none beside the log.
    QLabel* lbl_ReportState = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the bounce report beside the log into the panel; says beside the status line when
    // there is none or some of its lines do not read.
    void loadReport();
    // Makes room for the panel as it opens: beside the grid, the window widened by the panel's
    // whole width, where the screen's work area has room for that; else under the grid, the window
    // as high as the work area allows; the window stays within the work area either way.
    void placePanel();
    // Writes what `csv` makes in the form chosen (it names what it holds in its second argument);
    // `csvForm` false for a file that is not CSV (the addresses to remove), whose note names no form.
    void exportFile(const QString& caption, const QString& name,
                    const std::function<QByteArray(CsvForm, QString&)>& csv, bool csvForm = true);

    GMTDates m_dates;
    BounceLog m_log;
    LogLoad::Pace m_loadPace;
    QString m_folder;
    FileChooser m_chooseFile;
};

} // namespace glimmet
