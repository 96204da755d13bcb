#pragma once
// What the POP3 client tests share: what the log holds, what a folder holds, a client that
// deletes what it stored.
#include <algorithm>
#include <string>
#include <vector>

#include "mail/Pop3Client.h"
#include "mail/TempFolder.h"

namespace lantern::test {

inline bool Logged(const TPop3Client& client, const std::string& prefix)
{
    for (int i = 0; i < client.LogLines.GetCount(); ++i)
        if (client.LogLines[i].rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The contents of the files in folder (or its sub-folder), sorted.
inline std::vector<std::string> Stored(const TempFolder& folder, const std::string& sub = {})
{
    std::vector<std::string> contents;
    for (const std::string& name : folder.Names(sub))
        contents.push_back(TempFolder::Read(folder.Path() + sub + name));
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Deletes every message from the server once it is stored.
class DeletingClient : public TPop3Client {
public:
    bool CheckBodyObject(TMimeMessage*) override { return true; }
};

} // namespace lantern::test
