#pragma once
// Bindings of form data exchange: each item joins one control to one stored value, copies
// the value into the control (Upload) and back (Download), and checks the control's content
// first (Validate). Every validation message starts with the item's Label. Texts are CP932.
#include "platform/Event.h"
#include "platform/Variant.h"

#include <QLineEdit>
#include <QWidget>

#include <string>

namespace lantern {

class TDDXItem;

// May clear Valid and write Message; the last word on an item that passed its own checks.
using TDDXValidateEvent = TEvent<void(TDDXItem* Sender, bool& Valid, std::string& Message)>;

class TDDXItem {
public:
    TDDXItem(const std::string& Label, QWidget* Control, const TVariant& Value);
    virtual ~TDDXItem() = default;
    TDDXItem(const TDDXItem&) = delete;
    TDDXItem& operator=(const TDDXItem&) = delete;

    // Replaces the stored value; the control shows it after the next Upload.
    void SetValue(const TVariant& Value);

    virtual bool IsModified();
    virtual bool Validate(std::string& Message);
    virtual void Upload() {}
    virtual void Download() {}

    TDDXValidateEvent OnValidate;
    std::string Label;
    QWidget* Control; // not owned
    TVariant Value;
};

// A signed 32-bit integer in a single-line edit, between a minimum and (unless the maximum
// is below the minimum) a maximum.
class TDDXInteger : public TDDXItem {
public:
    TDDXInteger(const std::string& Label, QLineEdit* Edit, int Value, int Maxval, int Minval);

    QLineEdit* GetControlEdit() const;
    void SetMaxval(int Maxval) { maxval_ = Maxval; }
    void SetMinval(int Minval) { minval_ = Minval; }

    bool IsModified() override;
    bool Validate(std::string& Message) override;
    void Upload() override;
    void Download() override;

private:
    int maxval_;
    int minval_;
};

} // namespace lantern
