// Real mail: every message of the test corpus is parsed into the part tree; for the messages
// Python's email package reads without defects, the tree's shape and its decoded text bodies
// are compared with what Python makes of them (tests/mime/mime_tree.py, run here).
#include "mime/MimeMessage.h"
#include "mime/MultipartMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lantern {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(LANTERN_TEST_DATA) / "eml";
const fs::path kScript = fs::path(__FILE__).parent_path() / "mime_tree.py";

// The tree as both sides describe it: one line per part in pre-order ("depth type"), then one
// line per text leaf with its body, line ends made LF.
struct TreeShape {
    int defects = 0;
    std::vector<std::string> parts;
    std::map<int, std::string> bodies;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string LfOnly(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus))
        if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Mailboxes store messages with CR LF; files written with bare line feeds are read that way.
std::string StoredText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.find("\r\n") != std::string::npos)
        return data;
    std::string out;
    for (char c : data) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::map<std::string, TreeShape> PythonShapes(const std::vector<fs::path>& files)
{
    std::string command = "python3 " + kScript.string();
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, n);

    std::map<std::string, TreeShape> shapes;
    std::istringstream lines(output);
    std::string line, current;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "FILE") {
            current = fs::path(line.substr(5)).lexically_relative(kCorpus).string();
            shapes[current];
        } else if (tag == "DEFECTS") {
            fields >> shapes[current].defects;
        } else if (tag == "PART") {
            std::string depth, type;
            fields >> depth >> type;
            shapes[current].parts.push_back(depth + " " + type);
        } else if (tag == "BODY") {
            int index = 0;
            std::string hex;
            fields >> index >> hex;
            shapes[current].bodies[index] = LfOnly(FromHex(hex));
        }
    }
    return shapes;
}

void Describe(const TMultipartItem& item, int depth, TreeShape& shape)
{
    const int index = static_cast<int>(shape.parts.size());
    shape.parts.push_back(std::to_string(depth) + " " + Lower(item.MimeType));
    if (item.Kind == TMultipartItem::kText)
        shape.bodies[index] = LfOnly(item.Body);
    for (int i = 0; i < item.GetCount(); ++i)
        Describe(*item.GetParts(i), depth + 1, shape);
}

// Every body of the POP3-side tree decoded, as a reader of the message would.
std::size_t DecodeEverything(TMimeMessage& entity)
{
    std::size_t bytes = entity.DecodeBody(false).size() + entity.DecodeHeader().size();
    for (int i = 0; i < entity.GetCount(); ++i)
        bytes += DecodeEverything(*entity.GetParts(i));
    return bytes;
}

// Messages Python reads without defects whose tree or text here differs, by rule.
const std::map<std::string, std::string> kKnownDifferences = {
    // A Content-Type value without a media type is the media type as written; Python falls
    // back to text/plain.
    {"enmime/parts/barren-content-type.raw", "no media type in the value"},
    {"enmime/parts/empty-ctype-bad-content.raw", "no media type in the value"},
    {"python311-test_email/msg_14.txt", "no media type in the value"},
    // The delimiter is found anywhere, also where a longer boundary starts with the same text.
    {"enmime/parts/similar-boundary.raw", "boundary that begins another"},
    // Consecutive delimiters make an empty part each; Python drops them.
    {"python311-test_email/msg_37.txt", "empty parts between delimiters"},
    // A message/delivery-status body is one child message; Python makes one per field block.
    {"python311-test_email/msg_16.txt", "delivery status as one part"},
    {"python311-test_email/msg_43.txt", "delivery status as one part"},
    // Only "boundary=" is read, not the RFC 2231 form "boundary*=".
    {"python311-test_email/msg_33.txt", "RFC 2231 boundary"},
    // Soft line breaks go before escapes are read, so "=0=\r\n9" is a tab; Python keeps it.
    {"npm-eml-format/sample.eml", "soft line break inside an escape"},
    // Shift_JIS is read as code page 932, whose NEC and IBM characters Python's shift_jis lacks.
    {"derived-ja/ja-09-cp932-halfwidth-kana.eml", "code page 932 characters"},
    // A plain-text body labelled Base64 is decoded as Base64 (its letters are Base64
    // characters, the rest is skipped); Python finds it invalid and returns it as written.
    {"enmime/mail/mime-bad-content-transfer-encoding.raw", "plain text labelled Base64"},
};

TEST(MessageCorpus, EveryMessageParsesAndCleanOnesMatchPython)
{
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_GT(files.size(), 100u);
    const std::map<std::string, TreeShape> python = PythonShapes(files);
    ASSERT_EQ(python.size(), files.size()) << "the Python side did not describe every file";

    TMimeAnalyze analyser;
    int compared = 0;
    std::set<std::string> differing;
    for (const fs::path& file : files) {
        const std::string name = file.lexically_relative(kCorpus).string();
        const std::string text = StoredText(file);
        TMultipartMessage message;
        message.SetKeep(true);
        message.Create(text);
        EXPECT_EQ(message.Size, static_cast<int>(text.size()));
        EXPECT_FALSE(message.Root->MakeMessage(true).empty());

        TMimeMessage entity("account", 1, "uid", static_cast<int>(text.size()), true);
        entity.Create(text, &analyser);
        DecodeEverything(entity); // under the sanitizers: no read outside any text

        const TreeShape& theirs = python.at(name);
        if (theirs.defects != 0)
            continue;
        ++compared;
        TreeShape ours;
        Describe(*message.Root, 0, ours);
        std::string difference;
        if (ours.parts != theirs.parts) {
            difference = "tree:";
            for (const auto& p : ours.parts) difference += " [" + p + "]";
            difference += " vs python:";
            for (const auto& p : theirs.parts) difference += " [" + p + "]";
        } else {
            for (const auto& [index, body] : theirs.bodies) {
                if (ours.bodies.count(index) && ours.bodies.at(index) != body) {
                    const std::string& mine = ours.bodies.at(index);
                    const std::size_t at = std::mismatch(mine.begin(), mine.end(), body.begin(), body.end()).first - mine.begin();
                    const std::size_t from = at < 40 ? 0 : at - 40;
                    difference = "body of part " + std::to_string(index) + " from byte " + std::to_string(at) + ": \""
                                 + mine.substr(from, 80) + "\" vs python: \"" + body.substr(from, 80) + "\"";
                    break;
                }
            }
        }
        if (!difference.empty())
            differing.insert(name);
        if (!difference.empty() && !kKnownDifferences.count(name))
            ADD_FAILURE() << name << ": " << difference;
    }
    for (const auto& [name, reason] : kKnownDifferences)
        EXPECT_TRUE(differing.count(name)) << name << " now matches Python; its entry (" << reason << ") can go";
    EXPECT_GT(compared, 100);
}

} // namespace
} // namespace lantern
