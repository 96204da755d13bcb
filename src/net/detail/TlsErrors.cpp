/*
 * Formats OpenSSL's first queued error on this thread after Doing; a build without TLS returns
 * Doing alone.
 */
#include "net/detail/TlsErrors.h"

#if LANTERN_WITH_TLS
#include <openssl/err.h>
#endif

namespace lantern::detail {

std::string TlsErrorText(const std::string& Doing)
{
#if LANTERN_WITH_TLS
    const unsigned long code = ERR_get_error();
    // Drops any later queued errors, so the next call never reports a leftover one.
    ERR_clear_error();
    if (code == 0)
        return Doing;
    const char* reason = ERR_reason_error_string(code);
    return Doing + ": " + (reason != nullptr ? reason : "error " + std::to_string(code));
#else
    return Doing;
#endif
}

} // namespace lantern::detail
