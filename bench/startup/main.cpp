// Start-up of the main window against a plain Qt window, each in a process
// of its own: from the start of the process to the first pass of the event
// loop with the window shown, and the resident memory then. The main window
// is made as the program makes it: resources, settings, the window with its
// pages, dialogs and notification sounds. Median of several rounds; runs
// offscreen by itself.
//   bench_startup [rounds]
#include "bench/ResidentMemory.h"
#include "core/AppDir.h"
#include "core/GlobalSettings.h"
#include "core/Resources.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One start in this process: prints the resident MB at the first event-loop pass.
int startOnce(int argc, char** argv, bool mainWindow)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::unique_ptr<GlobalSettings> settings;
    std::unique_ptr<QWidget> window;
    if (mainWindow) {
        appDir = dir.path();
        Resources::init();
        settings = std::make_unique<GlobalSettings>();
        auto* main = new MainWindow;
        main->setSettings(settings.get());
        window.reset(main);
    } else {
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
    }
    window->show();
    QTimer::singleShot(0, &app, [] {
        std::printf("%.1f\n", residentMb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

struct Sample
{
    double ms = 0;
    double rssMb = 0;
};

Sample run(const QString& self, const QString& mode)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(self, {mode});
    child.waitForFinished(120000);
    Sample sample;
    sample.ms = timer.nsecsElapsed() / 1e6;
    sample.rssMb = child.readAllStandardOutput().trimmed().toDouble();
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && (qstrcmp(argv[1], "plain") == 0 || qstrcmp(argv[1], "main") == 0))
        return startOnce(argc, argv, qstrcmp(argv[1], "main") == 0);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 7;
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> plainMs, plainRss, mainMs, mainRss;
    run(self, QStringLiteral("plain")); // warms the disk cache for both
    run(self, QStringLiteral("main"));
    for (int i = 0; i < rounds; ++i) {
        const Sample plain = run(self, QStringLiteral("plain"));
        const Sample main = run(self, QStringLiteral("main"));
        plainMs.push_back(plain.ms);
        plainRss.push_back(plain.rssMb);
        mainMs.push_back(main.ms);
        mainRss.push_back(main.rssMb);
    }
    std::printf("start to first event-loop pass, median of %d rounds\n", rounds);
    std::printf("plain Qt window (anchor): %.0f ms, RSS %.1f MB\n", median(plainMs), median(plainRss));
    std::printf("main window:              %.0f ms, RSS %.1f MB\n", median(mainMs), median(mainRss));
    std::printf("ratio to the anchor: time %.2f, RSS %.2f\n", median(mainMs) / median(plainMs),
                median(mainRss) / median(plainRss));
    return 0;
}
