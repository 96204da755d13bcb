// Creating and showing client windows one after another, as the main window does for new
// connections: the time of each block of windows (it must not grow with the windows already
// there) and the memory each window takes.
//
//   app_windows [count] [block]     (defaults 4096 and 512)
#include "app/ClientForm.h"
#include "app_common.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace lantern;

using bench::StatusKb;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    application.Initialize();
    const int count = argc >= 2 ? std::atoi(argv[1]) : 4096;
    const int block = argc >= 3 ? std::atoi(argv[2]) : 512;

    std::vector<std::unique_ptr<TClientForm>> forms;
    forms.reserve(static_cast<std::size_t>(count));
    const long rssBefore = StatusKb("VmRSS");
    QElapsedTimer total;
    total.start();
    QElapsedTimer blockClock;
    blockClock.start();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%8s %12s %14s\n", "windows", "block ms", "ms per window");
    for (int i = 1; i <= count; ++i) {
        forms.push_back(std::make_unique<TClientForm>());
        TClientForm& form = *forms.back();
        form.SetCaption("localhost [127.0.0.1]");
        form.AppendLog("== BEG localhost [127.0.0.1] ====================");
        form.show();
        QCoreApplication::processEvents(); // the window is exposed and painted before the next
        if (i % block == 0) {
            const qint64 ms = blockClock.restart();
            std::printf("%8d %12lld %14.2f\n", i, static_cast<long long>(ms), static_cast<double>(ms) / block);
            std::fflush(stdout);
        }
    }
    const double seconds = total.elapsed() / 1000.0;
    const double mb = (StatusKb("VmHWM") - rssBefore) / 1024.0;
    std::printf("total %.2f s, %.1f MB, %.2f MB per window, %.1f widgets per window\n", seconds, mb, mb / count,
                static_cast<double>(QApplication::allWidgets().size()) / count);
    return 0;
}
