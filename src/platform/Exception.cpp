/*
 * Keeps one process-wide message display behind a mutex; ShowException drops EAbort and its
 * subclasses and falls back to standard error.
 */
#include "platform/Exception.h"

#include <cstdio>
#include <mutex>

namespace lantern {

namespace {
std::mutex displayMutex;
ExceptionDisplay currentDisplay;
}

void SetExceptionDisplay(ExceptionDisplay display)
{
    std::lock_guard lock(displayMutex);
    currentDisplay = std::move(display);
}

void ShowException(const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    ExceptionDisplay display;
    {
        std::lock_guard lock(displayMutex);
        // Copied so the display runs after the lock is released.
        display = currentDisplay;
    }
    if (display)
        display(error.what());
    else
        std::fprintf(stderr, "%s\n", error.what());
}

} // namespace lantern
