// The part tree over any text, with raw bodies kept: no fault, no hang, and what must hold
// whatever the text: the nesting cap, empty working results, a leaf written back exactly as
// it came, and header fields selected as the field pattern run on each remainder selects them.
#include "FuzzCheck.h"

#include "mime/MultipartItem.h"
#include "platform/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using lantern::TMultipartItem;
using lantern::TRegexpObj;

namespace {

int Depth(const TMultipartItem& item)
{
    int deepest = 0;
    for (int i = 0; i < item.GetCount(); ++i)
        deepest = std::max(deepest, 1 + Depth(*item.GetParts(i)));
    return deepest;
}

std::vector<std::string> SelectByPattern(const std::string& header, const std::string& names)
{
    TRegexpObj field("^((?:" + names + "):)(([ \\t]*.+\\r\\n)([ \\t]+.+\\r\\n)*)", 3);
    std::vector<std::string> values;
    std::string rest = header;
    while (field.Execute(rest, 0)) {
        values.push_back(lantern::Trim(field.Captures[2]));
        rest = field.PostMatch;
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TMultipartItem root(nullptr);
    root.Keep = true;
    root.SetText(text);
    FUZZ_CHECK(root.Results.GetCount() == 0);
    FUZZ_CHECK(Depth(root) <= TMultipartItem::kMaxDepth);

    const std::string rebuilt = root.MakeMessage(false);
    const std::string relabelled = root.MakeMessage(true);
    if ((root.Kind == TMultipartItem::kText || root.Kind == TMultipartItem::kOther)
        && text.find("\r\n\r\n") != std::string::npos)
        FUZZ_CHECK(rebuilt == text);
    FUZZ_CHECK(relabelled.size() >= rebuilt.size());

    for (const char* names : {"Content-Type", "X-Mailer|X-Library", "Subject"}) {
        root.FreeResult();
        const int count = root.Select(names);
        const std::vector<std::string> expected = SelectByPattern(root.Header, names);
        FUZZ_CHECK(count == static_cast<int>(expected.size()));
        for (int i = 0; i < count; ++i)
            FUZZ_CHECK(root.Results[i] == expected[static_cast<std::size_t>(i)]);
    }
    root.DecodeResult(true);
    root.DecodeResult(false);
    return 0;
}
