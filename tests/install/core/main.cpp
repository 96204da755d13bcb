// Built by CMake (find_package) and by pkg-config against the installed core library.
#include <lantern/platform/SysUtils.h>
#include <lantern/text/RegexpObj.h>

#include <cstdio>

#ifdef PCRE2_CODE_UNIT_WIDTH
#error the settings of the matching library reached a consumer of the core library
#endif

int main()
{
    lantern::TRegexpObj re("(\\w+) ok", lantern::reCaseless);
    if (!re.Execute("installed OK", 0) || re.Captures.GetCount() != 2)
        return 1;
    std::puts(lantern::AnsiUpperCase(re.Captures[1]).c_str());
    return 0;
}
