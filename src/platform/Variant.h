#pragma once
// A tagged value: empty, a 32-bit integer, a text or a boolean, converting between them.
#include <cstdint>
#include <string>

namespace lantern {

enum class TVarType { varEmpty, varInteger, varString, varBoolean };

class TVariant {
public:
    TVariant() = default;
    TVariant(int value) : type_(TVarType::varInteger), integer_(value) {}
    TVariant(bool value) : type_(TVarType::varBoolean), boolean_(value) {}
    TVariant(const char* value) : type_(TVarType::varString), text_(value ? value : "") {}
    TVariant(std::string value) : type_(TVarType::varString), text_(std::move(value)) {}

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == TVarType::varEmpty; }

    // Text is read as a decimal integer (blanks around it allowed); other text raises
    // EConvertError. A boolean is 1 or 0; empty is 0.
    int AsInteger() const;
    // An integer in decimal, a boolean as "1" or "0", empty as "".
    std::string AsString() const;
    // Integers: non-zero is true. Text: an integer as above, or "True"/"False" in any case;
    // other text raises EConvertError. Empty is false.
    bool AsBoolean() const;

    // Same type and same value.
    bool operator==(const TVariant& other) const;

private:
    TVarType type_ = TVarType::varEmpty;
    int32_t integer_ = 0;
    bool boolean_ = false;
    std::string text_;
};

} // namespace lantern
