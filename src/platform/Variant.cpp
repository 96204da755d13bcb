/*
 * Converts the tagged value by switching on its tag, reading only the member that tag fills. Text
 * is trimmed before it is parsed, and text that is not a number raises EConvertError. Equality
 * compares the stored members only when the tags match.
 */
#include "platform/Variant.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace lantern {

namespace {

int TextToInteger(const std::string& text)
{
    int value = 0;
    // The message quotes the untrimmed text, so any blanks around it still show.
    if (!TryStrToInt(Trim(text), value))
        throw EConvertError("Could not convert variant of type (String) \"" + text + "\" into type (Integer)");
    return value;
}

} // namespace

int TVariant::AsInteger() const
{
    switch (type_) {
    case TVarType::varInteger: return integer_;
    case TVarType::varBoolean: return boolean_ ? 1 : 0;
    case TVarType::varString: return TextToInteger(text_);
    case TVarType::varEmpty: break;
    }
    return 0;
}

std::string TVariant::AsString() const
{
    switch (type_) {
    case TVarType::varInteger: return IntToStr(integer_);
    case TVarType::varBoolean: return boolean_ ? "1" : "0";
    case TVarType::varString: return text_;
    case TVarType::varEmpty: break;
    }
    return {};
}

bool TVariant::AsBoolean() const
{
    switch (type_) {
    case TVarType::varInteger: return integer_ != 0;
    case TVarType::varBoolean: return boolean_;
    case TVarType::varString: {
        std::string trimmed = Trim(text_);
        // True and False are tried before the number. So " true " gives true, "2" gives true
        // through value != 0, and "yes" raises.
        if (SameText(trimmed, "True"))
            return true;
        if (SameText(trimmed, "False"))
            return false;
        int value = 0;
        if (!TryStrToInt(trimmed, value))
            throw EConvertError("Could not convert variant of type (String) \"" + text_ + "\" into type (Boolean)");
        return value != 0;
    }
    case TVarType::varEmpty: break;
    }
    return false;
}

bool TVariant::operator==(const TVariant& other) const
{
    if (type_ != other.type_)
        return false;
    switch (type_) {
    case TVarType::varInteger: return integer_ == other.integer_;
    case TVarType::varBoolean: return boolean_ == other.boolean_;
    case TVarType::varString: return text_ == other.text_;
    case TVarType::varEmpty: break;
    }
    // Only varEmpty reaches here: two empty variants are equal.
    return true;
}

} // namespace lantern
