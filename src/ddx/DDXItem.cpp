/*
 * Implements the data-exchange items, each holding a label, a control and a stored TVariant value,
 * with kinds for an integer, a string or a dotted address in a QLineEdit and for a QCheckBox.
 * Upload writes the stored value into the control, Validate checks the control and composes a
 * translated message that names the label, and Download stores the control's content as the new
 * value. The edit-box kinds run their own checks first and call the base Validate last, so an
 * OnValidate handler sees only input that has passed them. A control of another type, or none,
 * makes Upload and Download do nothing.
 */
#include "ddx/DDXItem.h"

#include "ddx/IPAddressCheck.h"
#include "platform/SysUtils.h"
#include "toolkit/QtText.h"

#include <QCoreApplication>

namespace lantern {

namespace {

// The messages name the item first (%1, its label); %2 is the limit where there is one.
struct DDXTexts {
    // QT_TRANSLATE_NOOP only marks the text for extraction under this context; Compose looks it up
    // at run time with the same context, so the two must match.
    const char* NotANumber = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1は数値を指定してください");
    const char* BelowMinimum = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1は %2 以上の値を入力してください");
    const char* AboveMaximum = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1は %2 以内の値を入力してください");
    const char* TooShort = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1は %2 文字以上を入力してください");
    const char* TooLong = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1は %2 文字以内で入力してください");
    const char* NotAnAddress = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1は 192.168.0.1 のようなIPｱﾄﾞﾚｽを指定してください");
    const char* OctetOutOfRange = QT_TRANSLATE_NOOP("lantern::TDDXItem", "%1の各ｵｸﾃｯﾄは 0～255 の範囲で指定してください");
};

const DDXTexts& Texts()
{
    static const DDXTexts texts;
    return texts;
}

// The message in the operator's language, in the program's code page.
std::string Compose(const char* Text, const std::string& Label)
{
    return FromQString(QCoreApplication::translate("lantern::TDDXItem", Text).arg(ToQString(Label)));
}

std::string Compose(const char* Text, const std::string& Label, int Limit)
{
    // The label fills %1 and the limit fills %2, so a minimum of 1 puts the number 1 into the
    // message after the label.
    return FromQString(QCoreApplication::translate("lantern::TDDXItem", Text).arg(ToQString(Label), QString::number(Limit)));
}

std::string EditText(const QLineEdit* edit)
{
    // An item without its edit reads as empty text.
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
    // The base item cannot see its control's state, so it never reports a change; the kinds below
    // override this.
    return false;
}

bool TDDXItem::Validate(std::string& Message)
{
    // Without a handler the item is valid; a handler may clear valid and set the message.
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
    // With Minval 1 and Maxval 65535, "abc" fails here, "0" fails the minimum with %2 = 1, "70000"
    // fails the maximum with %2 = 65535, and "80" goes on to the base Validate.
    if (!TryStrToInt(EditText(GetControlEdit()), number)) {
        Message = Compose(Texts().NotANumber, Label);
        return false;
    }
    if (number < minval_) {
        Message = Compose(Texts().BelowMinimum, Label, minval_);
        return false;
    }
    // A maximum below the minimum, such as Maxval 0 with Minval 1, leaves no upper limit.
    if (maxval_ >= minval_ && number > maxval_) {
        Message = Compose(Texts().AboveMaximum, Label, maxval_);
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
    // Clearing the modified flag makes IsModified report only typing done after this Upload or the
    // next Download.
    edit->setModified(false);
}

void TDDXInteger::Download()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    // The current value is the fallback for text that StrToIntDef cannot convert.
    SetValue(TVariant(StrToIntDef(EditText(edit), Value.AsInteger())));
    edit->setModified(false);
}

// ---- TDDXString -----------------------------------------------------------------------

TDDXString::TDDXString(const std::string& Label, QLineEdit* Edit, const std::string& Value, int Maxlen, int Minlen)
    : TDDXItem(Label, Edit, TVariant(Value)), maxlen_(Maxlen), minlen_(Minlen)
{
}

QLineEdit* TDDXString::GetControlEdit() const
{
    return qobject_cast<QLineEdit*>(Control);
}

bool TDDXString::IsModified()
{
    const QLineEdit* edit = GetControlEdit();
    return edit && edit->isModified();
}

bool TDDXString::Validate(std::string& Message)
{
    // The length is the size of the std::string that FromQString returns, so it counts that
    // string's chars rather than Qt characters.
    const auto length = static_cast<long long>(EditText(GetControlEdit()).size());
    if (length < minlen_) {
        Message = Compose(Texts().TooShort, Label, minlen_);
        return false;
    }
    // A Maxlen of 0 or less means no maximum; with Minlen 1 an empty edit is too short, and with
    // Maxlen 8 a nine-char text is too long.
    if (maxlen_ > 0 && length > maxlen_) {
        Message = Compose(Texts().TooLong, Label, maxlen_);
        return false;
    }
    return TDDXItem::Validate(Message);
}

void TDDXString::Upload()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    edit->setText(ToQString(Value.AsString()));
    edit->setModified(false);
}

void TDDXString::Download()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    SetValue(TVariant(EditText(edit)));
    edit->setModified(false);
}

// ---- TDDXIPAddress --------------------------------------------------------------------

TDDXIPAddress::TDDXIPAddress(const std::string& Label, QLineEdit* Edit, const std::string& Value)
    : TDDXItem(Label, Edit, TVariant(Value)),
      address_(std::make_unique<TRegexpObj>(IPAddressPattern, 0))
{
    // The address pattern is compiled and studied once per item, so each Validate reuses it.
    address_->Study(0);
}

TDDXIPAddress::~TDDXIPAddress() = default;

QLineEdit* TDDXIPAddress::GetControlEdit() const
{
    return qobject_cast<QLineEdit*>(Control);
}

bool TDDXIPAddress::IsModified()
{
    const QLineEdit* edit = GetControlEdit();
    return edit && edit->isModified();
}

bool TDDXIPAddress::Validate(std::string& Message)
{
    // CheckIPAddress separates text that is not shaped like an address from text whose octets are
    // out of range, and each case gets its own message.
    switch (CheckIPAddress(*address_, EditText(GetControlEdit()))) {
    case TIPAddressVerdict::NotAnAddress:
        Message = Compose(Texts().NotAnAddress, Label);
        return false;
    case TIPAddressVerdict::OctetOutOfRange:
        Message = Compose(Texts().OctetOutOfRange, Label);
        return false;
    case TIPAddressVerdict::Valid:
        break;
    }
    return TDDXItem::Validate(Message);
}

void TDDXIPAddress::Upload()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    edit->setText(ToQString(Value.AsString()));
    edit->setModified(false);
}

void TDDXIPAddress::Download()
{
    QLineEdit* edit = GetControlEdit();
    if (!edit)
        return;
    SetValue(TVariant(EditText(edit)));
    edit->setModified(false);
}

// ---- TDDXCheckBox ---------------------------------------------------------------------

TDDXCheckBox::TDDXCheckBox(const std::string& Label, QCheckBox* CheckBox, bool Value)
    : TDDXItem(Label, CheckBox, TVariant(Value))
{
}

QCheckBox* TDDXCheckBox::GetControlCheckBox() const
{
    return qobject_cast<QCheckBox*>(Control);
}

bool TDDXCheckBox::IsModified()
{
    const QCheckBox* box = GetControlCheckBox();
    // A check box keeps no modified flag, so it counts as changed when its state differs from the
    // stored value; toggling it there and back is no change.
    return box && box->isChecked() != Value.AsBoolean();
}

void TDDXCheckBox::Upload()
{
    if (QCheckBox* box = GetControlCheckBox())
        box->setChecked(Value.AsBoolean());
}

// The check box has no Validate of its own, so only an OnValidate handler can reject it before
// this runs.
void TDDXCheckBox::Download()
{
    if (const QCheckBox* box = GetControlCheckBox())
        SetValue(TVariant(box->isChecked()));
}

} // namespace lantern
