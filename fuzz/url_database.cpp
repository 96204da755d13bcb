// The URL database opened on a file built from the input, then a script of operations, played
// at the same time on a database that searches page by page. Both must agree on every result,
// on the page left current and its bytes, and on the file after every close; neither may read
// or write outside its page however damaged the file.
//
// Input: one flag byte (bit 0: the file exists), two bytes of file length (little-endian),
// the file's bytes, then the script (six bytes an operation, see URLDatabaseModel.h).
#include "FuzzCheck.h"

#include "../tests/web/URLDatabaseModel.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 3)
        return 0;
    const bool exists = input[0] & 1;
    const std::size_t length = static_cast<unsigned char>(input[1]) | static_cast<unsigned char>(input[2]) << 8;
    input.remove_prefix(3);
    const std::string_view file = input.substr(0, length);
    const std::string_view script = input.substr(file.size());

    static const std::string path = "/tmp/lantern-fuzz-urldb-" + std::to_string(::getpid()) + ".db";
    std::optional<std::string> existing;
    if (exists)
        existing = std::string(file);
    const std::string difference = lantern::testing::RunDifferential(path, existing, script, 300);
    if (!difference.empty())
        std::fprintf(stderr, "%s\n", difference.c_str());
    FUZZ_CHECK(difference.empty());
    std::remove(path.c_str());
    return 0;
}
