#pragma once
// Waiting in tests of the window layers: runs a real event loop (so the idle notification
// fires as it does in the program) until a condition holds or a generous limit passes.
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace lantern::test {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Lets the loop run for a while, for checks that something does NOT happen.
inline void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace lantern::test
