// The two record formats of the mail layer: the mailbox index (one twelve-field line per
// message) and the account line (seven fields). Whatever the input, reading never crashes; an
// entry or account that was read writes a line that reads back to the same line.
#include "FuzzCheck.h"

#include "mail/MessageBox.h"
#include "mail/Pop3Account.h"
#include "platform/Exception.h"
#include "platform/StringList.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace lantern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    TStringList lines;
    lines.SetText(input);
    TMessageBox box;
    try {
        box.LoadFromStrings(lines);
    } catch (const EConvertError&) {
        // a date that does not read ends the load; the entries before it stay
    }
    for (int i = 0; i < box.GetCount(); ++i) {
        const std::string line = box.GetMessages(i)->GetCSV();
        FUZZ_CHECK(TMBXItem(nullptr, line).GetCSV() == line);
    }

    try {
        TPop3Account account(input);
        const std::string line = account.GetCSV();
        FUZZ_CHECK(TPop3Account(line).GetCSV() == line);
    } catch (const EListError&) {
        // fewer than seven fields
    }
    return 0;
}
