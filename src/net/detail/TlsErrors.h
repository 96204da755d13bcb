#pragma once
// OpenSSL's reasons as the text of an error line.
#include <string>

namespace lantern::detail {

// Doing, then ": " and the reason of the first error OpenSSL has queued on this thread (if
// any); the queue is emptied.
std::string TlsErrorText(const std::string& Doing);

} // namespace lantern::detail
