#pragma once
// What a shell command writes to its standard output, for tests that check against a tool of
// the system (md5sum, base64, python3). The exit status goes to *status when asked for.
#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int result = pclose(pipe);
    if (status)
        *status = result;
    return output;
}
