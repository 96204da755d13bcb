/*
 * Carries the state of a file transfer between threads as a text payload, and turns it into the
 * lines shown to the operator. Encode writes five fields separated by CRLF. Decode reads them back
 * and rejects a malformed payload or a word other than the two file requests. The remaining
 * methods derive the percent, the rate and the display text from the fields.
 */
#include "app/TransferProgress.h"

#include "app/ConnectionMessages.h"
#include "app/ConnectionPayloads.h"
#include "platform/SysUtils.h"
#include "platform/Translate.h"

#include <cstdio>

namespace lantern {

std::string TTransferProgress::Encode() const
{
    // A total that is not known is an empty field.
    return std::to_string(Word) + "\r\n" + std::to_string(Done) + "\r\n" + (Total < 0 ? std::string() : std::to_string(Total))
        + "\r\n" + std::to_string(ElapsedMs) + "\r\n" + FileName;
}

std::optional<TTransferProgress> TTransferProgress::Decode(std::string_view Text)
{
    const std::optional<std::int64_t> word = PayloadNumber(NextPayloadField(Text));
    const std::optional<std::int64_t> done = PayloadNumber(NextPayloadField(Text));
    const std::string_view totalField = NextPayloadField(Text);
    const std::optional<std::int64_t> total = PayloadNumber(totalField);
    const std::optional<std::int64_t> elapsed = PayloadNumber(NextPayloadField(Text));
    // An empty total field is accepted and means the total is unknown; a non-empty one must parse
    // as a number.
    if (!word || !done || (!total && !totalField.empty()) || !elapsed)
        return std::nullopt;
    if (*word != REQUEST_SEND_FILE && *word != REQUEST_RECEIVE_FILE)
        return std::nullopt;
    TTransferProgress progress;
    progress.Word = static_cast<unsigned>(*word);
    progress.Done = *done;
    progress.Total = total.value_or(-1);
    progress.ElapsedMs = *elapsed;
    progress.FileName = std::string(Text); // the last field: a name may hold anything but a zero byte
    return progress;
}

bool TTransferProgress::IsSend() const
{
    return Word == REQUEST_SEND_FILE;
}

int TTransferProgress::Percent() const
{
    if (Total <= 0)
        return Total == 0 ? 100 : -1;
    // Done 512 of Total 2048 gives 25. A Total of 0 counts as complete (100), and an unknown total
    // gives -1.
    return static_cast<int>(Done * 100 / Total);
}

std::int64_t TTransferProgress::BytesPerSecond() const
{
    // 3000 bytes in 1500 ms give 2000 bytes per second; with no elapsed time the rate is 0.
    return ElapsedMs > 0 ? Done * 1000 / ElapsedMs : 0;
}

std::string TTransferProgress::ProgressText() const
{
    // The name is code page 932, as the program's texts are; so is the catalogue's answer once
    // converted (its characters never hold '%' or a digit in a second byte).
    const auto text = [](std::string_view Translated, std::initializer_list<std::string_view> Args) {
        // The translation arrives as UTF-8 and is converted first, so that it shares code page 932
        // with the arguments.
        return FillArgs(Utf8ToSjis(Translated), Args);
    };
    // This gives, for example, "1.5 KiB of 3.0 KiB (50%)", or only the byte count when the total
    // is unknown.
    const std::string amount = Total >= 0 ? text(TranslateText("lantern::TTransferProgress", "%1 of %2 (%3%)"),
                                                 {FormatByteCount(Done), FormatByteCount(Total), std::to_string(Percent())})
                                          : FormatByteCount(Done);
    std::string shown = IsSend() ? text(TranslateText("lantern::TTransferProgress", "Send File: %1 %2"), {FileName, amount})
                                 : text(TranslateText("lantern::TTransferProgress", "Receive File: %1 %2"), {FileName, amount});
    if (ElapsedMs > 0)
        shown = text(TranslateText("lantern::TTransferProgress", "%1, %2/s"), {shown, FormatByteCount(BytesPerSecond())});
    return shown;
}

std::string TTransferProgress::DoneLine() const
{
    return std::string("== OK ") + (IsSend() ? "Send File: " : "Receive File: ") + FileName + " ("
        + std::to_string(Done) + " byte)";
}

std::string FormatByteCount(std::int64_t Bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (Bytes < 1024)
        return std::to_string(Bytes) + " byte";
    double value = static_cast<double>(Bytes) / 1024;
    int unit = 0;
    // The scale stops at TiB, so larger sizes show as many TiB. 1536 gives "1.5 KiB", and anything
    // under 1024 gives "N byte".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace lantern
