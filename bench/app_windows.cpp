// Creating and showing client windows one after another, as the main window does for new
// connections: the time of each block of windows (it must not grow with the windows already
// there) and the memory each window takes. With --plain, the same for plain Qt windows of the
// same size with two text edits and a button: the cost of the toolkit alone, for comparison.
//
//   app_windows [--plain] [count] [block]     (defaults 4096 and 512)
#include "app/ClientForm.h"
#include "app_common.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace lantern;

using bench::StatusKb;

namespace {

std::unique_ptr<QWidget> ShowClientForm()
{
    auto form = std::make_unique<TClientForm>();
    form->SetCaption("localhost [127.0.0.1]");
    form->AppendLog("== BEG localhost [127.0.0.1] ====================");
    form->show();
    return form;
}

std::unique_ptr<QWidget> ShowPlainWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("localhost [127.0.0.1]"));
    window->resize(640, 480);
    auto* layout = new QVBoxLayout(window.get());
    auto* log = new QPlainTextEdit;
    log->setReadOnly(true);
    log->appendPlainText(QStringLiteral("== BEG localhost [127.0.0.1] ===================="));
    layout->addWidget(log, 1);
    layout->addWidget(new QPlainTextEdit);
    layout->addWidget(new QPushButton(QStringLiteral("Send")));
    window->show();
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    application.Initialize();
    const bool plain = argc >= 2 && std::strcmp(argv[1], "--plain") == 0;
    const int first = plain ? 2 : 1;
    const int count = argc > first ? std::atoi(argv[first]) : 4096;
    const int block = argc > first + 1 ? std::atoi(argv[first + 1]) : 512;

    std::vector<std::unique_ptr<QWidget>> windows;
    windows.reserve(static_cast<std::size_t>(count));
    const long rssBefore = StatusKb("VmRSS");
    QElapsedTimer total;
    total.start();
    QElapsedTimer blockClock;
    blockClock.start();
    std::printf("platform %s, %s\n", qPrintable(QGuiApplication::platformName()),
                plain ? "plain Qt windows" : "client windows");
    std::printf("%8s %12s %14s\n", "windows", "block ms", "ms per window");
    for (int i = 1; i <= count; ++i) {
        windows.push_back(plain ? ShowPlainWindow() : ShowClientForm());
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
