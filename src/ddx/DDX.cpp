/*
 * Keeps the data-exchange items of one window, owns them, and runs each operation over all of them
 * in the order they were added.
 */
#include "ddx/DDX.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "toolkit/Application.h"

namespace lantern {

TDDXItem* TDDX::GetItems(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
    return items_[static_cast<size_t>(Index)].get();
}

bool TDDX::GetModified() const
{
    for (const auto& item : items_)
        if (item->IsModified())
            return true;
    return false;
}

void TDDX::Upload()
{
    for (const auto& item : items_)
        item->Upload();
}

bool TDDX::Download(TForm* Form)
{
    std::string message; // shared by every item of this call
    for (const auto& item : items_) {
        // Items before an invalid one have already been downloaded, so a false result can leave
        // the stored values partly updated, while later items are neither checked nor taken.
        if (item->Validate(message)) {
            item->Download();
            continue;
        }
        // Without a Form, the box is titled with the application's title and the focus stays where
        // it is.
        Application->MessageBox(message, Form ? Form->GetCaption() : Application->GetTitle(),
                                MB_OK | MB_ICONEXCLAMATION);
        if (Form)
            Form->SetActiveControl(item->Control);
        return false;
    }
    return true;
}

} // namespace lantern
