#pragma once
// Bindings of form data exchange: each item joins one control to one stored value, copies
// the value into the control (Upload) and back (Download), and checks the control's content
// first (Validate). Every validation message starts with the item's Label. Texts are CP932.
#include "platform/Event.h"
#include "platform/Variant.h"
#include "text/RegexpObj.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include <memory>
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

// A text in a single-line edit whose length in bytes (a double-byte character counts two)
// lies between a minimum and, when the maximum is above 0, a maximum.
class TDDXString : public TDDXItem {
public:
    TDDXString(const std::string& Label, QLineEdit* Edit, const std::string& Value, int Maxlen, int Minlen);

    QLineEdit* GetControlEdit() const;
    void SetMaxlen(int Maxlen) { maxlen_ = Maxlen; }
    void SetMinlen(int Minlen) { minlen_ = Minlen; }

    bool IsModified() override;
    bool Validate(std::string& Message) override;
    void Upload() override;
    void Download() override;

private:
    int maxlen_;
    int minlen_;
};

// A dotted IPv4 address typed into a mask edit (a line edit with an input mask). The text is
// taken as the edit reports it: four groups of one to three digits separated by full stops,
// each group at most 255.
class TDDXIPAddress : public TDDXItem {
public:
    TDDXIPAddress(const std::string& Label, QLineEdit* Edit, const std::string& Value);
    ~TDDXIPAddress() override;

    QLineEdit* GetControlEdit() const;

    bool IsModified() override;
    bool Validate(std::string& Message) override;
    void Upload() override;
    void Download() override;

private:
    std::unique_ptr<TRegexpObj> address_;
};

// A boolean in a check box.
class TDDXCheckBox : public TDDXItem {
public:
    TDDXCheckBox(const std::string& Label, QCheckBox* CheckBox, bool Value);

    QCheckBox* GetControlCheckBox() const;

    bool IsModified() override;
    void Upload() override;
    void Download() override;
};

} // namespace lantern
