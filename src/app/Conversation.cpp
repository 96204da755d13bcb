/*
 * Each entry is stored in a log tail that draws on a budget shared by all conversations. The
 * stored line starts with a nine-byte header: the kind's character, then the time as a raw int64
 * in host byte order. The entry's bytes follow the header. Entry undoes this layout.
 * SaveTranscript reads every kept entry through Entry, then uses TimeStamp and Mark to write it
 * out as a text record.
 */
#include "app/Conversation.h"

#include "platform/Stream.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace lantern {

namespace {

// The conversations of all windows share a budget of their own, beside the logs' one.
TLogBudget& ConversationBudget()
{
    // Built on the first call; the constructor hands this same object to every conversation's
    // tail.
    static TLogBudget budget(TLogTail::SharedBudgetBytes);
    return budget;
}

constexpr std::size_t HeaderBytes = 1 + sizeof(std::int64_t);

} // namespace

TConversation::TConversation()
    : tail_(TLogTail::DefaultMaxLines, TLogTail::DefaultMaxBytes, ConversationBudget())
{
}

void TConversation::Append(TKind Kind, std::string_view Bytes)
{
    Append(Kind, Now(), Bytes);
}

void TConversation::Append(TKind Kind, std::int64_t Time, std::string_view Bytes)
{
    char header[HeaderBytes];
    header[0] = static_cast<char>(Kind);
    // Copied byte by byte because the header has no alignment for an int64; Entry reads it back
    // the same way.
    std::memcpy(header + 1, &Time, sizeof Time);
    tail_.Append(std::string_view(header, sizeof header), Bytes);
}

TConversation::TEntry TConversation::Entry(std::size_t Index) const
{
    const std::string_view line = tail_.Line(Index);
    std::int64_t time;
    // Relies on every line starting with the header Append wrote; the kind is byte 0 and the time
    // is bytes 1 to 8.
    std::memcpy(&time, line.data() + 1, sizeof time);
    return TEntry{static_cast<TKind>(line[0]), time, line.substr(HeaderBytes)};
}

std::int64_t TConversation::Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string TConversation::TimeStamp(std::int64_t Time)
{
    // Example: Time 1234567 gives 1234 seconds and 567 milliseconds, so the stamp ends in ".567".
    const std::time_t seconds = static_cast<std::time_t>(Time / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // "hh:mm:ss.zzz" is twelve characters; sixteen leaves room for the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(Time % 1000));
    return text;
}

void TConversation::SaveTranscript(const std::string& FileName) const
{
    TFileStream file(FileName, fmCreate);
    std::string record;
    for (std::size_t i = 0; i < Count(); ++i) {
        const TEntry entry = Entry(i);
        record = TimeStamp(entry.Time);
        record += ' ';
        record += Mark(entry.Kind);
        record += entry.Bytes;
        // Ended like the records of a transcript file: an LF, unless the bytes end with one.
        if (entry.Kind == TKind::Note || entry.Bytes.empty() || entry.Bytes.back() != '\n')
            record += '\n';
        file.Write(record.data(), static_cast<std::int64_t>(record.size()));
    }
}

} // namespace lantern
