#include "ddx/DDXItem.h"

#include "platform/SysUtils.h"
#include "toolkit/QtText.h"

namespace lantern {

namespace {

// The messages, written here in UTF-8 and converted to the program's code page once.
struct DDXTexts {
    std::string NotANumber = Utf8ToSjis("は数値を指定してください");
    std::string BelowMinimum = Utf8ToSjis("は %d 以上の値を入力してください");
    std::string AboveMaximum = Utf8ToSjis("は %d 以内の値を入力してください");
};

const DDXTexts& Texts()
{
    static const DDXTexts texts;
    return texts;
}

// Puts Number in place of the pattern's "%d" (the messages' only directive).
std::string FormatNumber(const std::string& pattern, int number)
{
    std::string text = pattern;
    const auto at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, IntToStr(number));
    return text;
}

std::string EditText(const QLineEdit* edit)
{
    return edit ? FromQString(edit->text()) : std::string();
}

} // namespace

// ---- TDDXItem -------------------------------------------------------------------------

TDDXItem::TDDXItem(const std::string& Label, QWidget* Control, const TVariant& Value)
    : Label(Label), Control(Control), Value(Value)
{
}

void TDDXItem::SetValue(const TVariant& Value)
{
    this->Value = Value;
}

bool TDDXItem::IsModified()
{
    return false;
}

bool TDDXItem::Validate(std::string& Message)
{
    bool valid = true;
    if (OnValidate.Assigned())
        OnValidate(this, valid, Message);
    return valid;
}

// ---- TDDXInteger ----------------------------------------------------------------------

TDDXInteger::TDDXInteger(const std::string& Label, QLineEdit* Edit, int Value, int Maxval, int Minval)
    : TDDXItem(Label, Edit, TVariant(Value)), maxval_(Maxval), minval_(Minval)
{
}

QLineEdit* TDDXInteger::GetControlEdit() const
{
    return qobject_cast<QLineEdit*>(Control);
}

bool TDDXInteger::IsModified()
{
    const QLineEdit* edit = GetControlEdit();
    return edit && edit->isModified();
}

bool TDDXInteger::Validate(std::string& Message)
{
    int number = 0;
    if (!TryStrToInt(EditText(GetControlEdit()), number)) {
        Message = Label + Texts().NotANumber;
        return false;
    }
    if (number < minval_) {
        Message = Label + FormatNumber(Texts().BelowMinimum, minval_);
        return false;
    }
    if (maxval_ >= minval_ && number > maxval_) {
        Message = Label + FormatNumber(Texts().AboveMaximum, maxval_);
        return false;
    }
    return TDDXItem::Validate(Message);
}

void TDDXInteger::Upload()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    edit->setText(QString::number(Value.AsInteger()));
    edit->setModified(false);
}

void TDDXInteger::Download()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    SetValue(TVariant(StrToIntDef(EditText(edit), Value.AsInteger())));
    edit->setModified(false);
}

} // namespace lantern
