// Built against the installed widgets library: a text crosses into Qt and back.
#include <lantern/platform/SysUtils.h>
#include <lantern/toolkit/QtText.h>

#include <cstdio>

int main()
{
    const std::string text = lantern::FromQString(lantern::ToQString("widgets"));
    std::puts(lantern::AnsiUpperCase(text).c_str());
    return text == "widgets" ? 0 : 1;
}
