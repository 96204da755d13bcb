#pragma once
// Form data exchange: the items of one window, in the order they were added. Upload fills
// the controls from the stored values; Download checks and takes them back item by item and
// stops at the first invalid one with a message box and the focus on its control.
#include "ddx/DDXItem.h"

#include <memory>
#include <vector>

namespace lantern {

class TForm;

class TDDX {
public:
    TDDX() = default;
    TDDX(const TDDX&) = delete;
    TDDX& operator=(const TDDX&) = delete;

    int GetCount() const { return static_cast<int>(items_.size()); }
    // Throws EListError for an index outside the list.
    TDDXItem* GetItems(int Index) const;
    bool GetModified() const;

    // Takes ownership of the item and returns it.
    template <class T>
    T* Add(std::unique_ptr<T> Item)
    {
        T* added = Item.get();
        items_.push_back(std::move(Item));
        return added;
    }

    void Upload();
    // Form owns the controls: its caption titles the message box, its active control
    // becomes the invalid item's control.
    bool Download(TForm* Form);

private:
    std::vector<std::unique_ptr<TDDXItem>> items_;
};

} // namespace lantern
