// Glimmet's Load on large logs, not run by the tests.
//   bench_glimmet_load [benchmark flags] LOG...   Load repeated on each log (Google Benchmark)
//   bench_glimmet_load --program LOG              one program start: the window shown, the date
//                                                 normaliser set up and the log loaded; prints the
//                                                 records, the seconds of the start-up's Load and
//                                                 the peak resident memory of the whole process
//                                                 (a LOG named Skelby.log is loaded where it is,
//                                                 others from a copy)
#include "GlimmetWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

bool placeLog(const QString& log, const QTemporaryDir& folder)
{
    return QFile::copy(log, folder.filePath("Skelby.log"));
}

double peakResidentMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int programRun(const QString& log)
{
    QTemporaryDir copy;
    const bool inPlace = QFileInfo(log).fileName() == QStringLiteral("Skelby.log");
    if (!inPlace && !placeLog(log, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(log));
        return 1;
    }
    glimmet::GlimmetWindow window(inPlace ? QFileInfo(log).absolutePath() : copy.path());
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    window.startUp();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QCoreApplication::processEvents();
    std::printf("%d %.3f %.1f\n", window.MSFlexGrid1->Rows() - 1, seconds, peakResidentMiB());
    return 0;
}

void loadBenchmark(benchmark::State& state, const QString& log)
{
    QTemporaryDir folder;
    if (!placeLog(log, folder)) {
        state.SkipWithError("cannot copy the log");
        return;
    }
    glimmet::GlimmetWindow window(folder.path());
    window.startUp();
    for (auto _ : state)
        window.Load();
    const int records = window.MSFlexGrid1->Rows() - 1;
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["records"] = records;
    state.counters["peak_MiB"] = peakResidentMiB();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--program") == 0)
        return programRun(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString log = QString::fromLocal8Bit(argv[i]);
        benchmark::RegisterBenchmark(("Load/" + QFileInfo(log).fileName()).toStdString().c_str(),
                                     [log](benchmark::State& state) { loadBenchmark(state, log); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
