/*
 * Checks the installed library by exiting 0 only when AnsiUpperCase turns "ok" into "OK".
 */
#include <platform/SysUtils.h>

#include <cstdio>

int main()
{
    std::puts(lantern::AnsiUpperCase("installed").c_str());
    return lantern::AnsiUpperCase("ok") == "OK" ? 0 : 1;
}
