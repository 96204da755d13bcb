#include "mime/MultipartMessage.h"

#include "mime/detail/MailDate.h"

#include "platform/Exception.h"
#include "platform/Stream.h"

#include <algorithm>
#include <utility>

namespace lantern {

TMultipartMessage::TMultipartMessage() : Root(std::make_unique<TMultipartItem>(nullptr)) {}

void TMultipartMessage::LoadFromFile(const std::string& fileName)
{
    SetPath(fileName);
    std::string text;
    try {
        // The whole file: a zero byte is part of the message, not its end.
        text = ReadFileText(fileName);
    } catch (const std::exception&) {
        // Kept from the model's contract: a viewer shows an unreadable file as an empty
        // message instead of failing. Callers that must tell the two apart (the mailbox's
        // rebuild) read the file themselves.
        text.clear();
    }
    Create(text);
}

void TMultipartMessage::Create(const std::string& text)
{
    Size = static_cast<std::int32_t>(text.size());
    Root->SetText(text);

    const std::pair<std::string*, const char*> fields[] = {
        {&Subject, "Subject"}, {&ReturnPath, "Return-Path"}, {&From, "From"}, {&Mailer, "X-Mailer|X-Library"}};
    for (const auto& [member, name] : fields) {
        member->clear();
        if (Root->Select(name) > 0) {
            Root->DecodeResult(true);
            *member = Root->Results[0];
            Root->FreeResult();
        }
    }

    Date = Now();
    // A date that cannot be (a 12-hour time or a zone that does not exist) leaves the time
    // of loading, as one that does not read does.
    if (Root->Select("Date") > 0)
        Date = detail::ReadINetDate(Root->Results[0]).value.value_or(Date);
    Root->FreeResult();

    ReceivedList.clear();
    if (Root->Select("Received") > 0) {
        for (int i = 0; i < Root->Results.GetCount(); ++i) {
            try {
                ReceivedList.push_back(std::make_unique<TReceivedItem>(Root->Results[i]));
            } catch (const EConvertError&) {
            }
        }
        // The earliest relay, written nearest the end of the header, comes first.
        std::reverse(ReceivedList.begin(), ReceivedList.end());
    }
    Root->FreeResult();
}

TReceivedItem* TMultipartMessage::GetReceived(int index) const
{
    if (index < 0 || index >= GetCountReceived())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return ReceivedList[static_cast<std::size_t>(index)].get();
}

} // namespace lantern
