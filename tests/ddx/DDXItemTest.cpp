/*
 * Tests the data exchange items that bind edits and check boxes to stored values: Upload puts each
 * stored value into its control and clears the modified state, editing sets it again, and Download
 * validates every item in order, storing values until one fails. Strings are held and measured as
 * CP932 bytes, which Sjis converts from UTF-8 literals, while the controls show UTF-8. A failed
 * check shows one message box, recorded by the fixture, and moves focus to the offending control.
 */
#include "ddx/DDX.h"

#include "support/DDXFixture.h"

#include <QCheckBox>

using namespace lantern;

namespace {

class DDXItems : public lantern::test::DDXFixture {
protected:
    // Validates one item over an edit holding Text; returns the message, or "" when valid.
    template <class Item>
    std::string Check(Item& item, QLineEdit* edit, const char* utf8Text)
    {
        edit->setText(QString::fromUtf8(utf8Text));
        std::string message;
        // Returns an empty string for a valid item, so each case compares against "" when no
        // message is expected.
        return item.Validate(message) ? std::string() : message;
    }
    // Owns the items added to it; Add hands back a plain pointer for reading the stored value.
    TDDX ddx;
};

} // namespace

TEST_F(DDXItems, StringLengthIsCountedInCp932Bytes)
{
    struct Case {
        const char* text;
        int maxlen, minlen;
        const char* message; // nullptr: valid
    } cases[] = {
        {"ab", 0, 3, "名前は 3 文字以上を入力してください"},
        {"abc", 0, 3, nullptr},
        {"a very long text indeed", 0, 0, nullptr}, // maximum 0: no upper bound
        {"x", -1, 0, nullptr},
        {"日本", 4, 0, nullptr},                    // two double-byte characters: 4 bytes
        {"日本語", 4, 0, "名前は 4 文字以内で入力してください"}, // 6 bytes
        {"ｱｲｳｴ", 4, 0, nullptr},                    // half-width katakana: one byte each
        {"", 4, 1, "名前は 1 文字以上を入力してください"},
    };
    for (const Case& c : cases) {
        QLineEdit* edit = NewEdit();
        TDDXString item(Sjis("名前"), edit, "", c.maxlen, c.minlen);
        // The message starts with the item's caption and is held as CP932, so the expected text is
        // converted before comparing.
        EXPECT_EQ(Check(item, edit, c.text), c.message ? Sjis(c.message) : "") << c.text;
    }
}

TEST_F(DDXItems, StringUploadAndDownloadKeepTheBytesAndClearModified)
{
    QLineEdit* edit = NewEdit();
    auto* item = ddx.Add(std::make_unique<TDDXString>("s", edit, Sjis("受信ﾌｧｲﾙ"), 0, 0));
    ddx.Upload();
    EXPECT_EQ(edit->text(), QString::fromUtf8("受信ﾌｧｲﾙ"));
    EXPECT_FALSE(ddx.GetModified());
    // Typing marks the items modified; Download stores the edit's text back as CP932 bytes with
    // the new character appended.
    Type(edit, "①");
    EXPECT_TRUE(ddx.GetModified());
    EXPECT_TRUE(ddx.Download(&form));
    EXPECT_EQ(item->Value.AsString(), Sjis("受信ﾌｧｲﾙ①"));
    EXPECT_FALSE(ddx.GetModified());
}

TEST_F(DDXItems, IPAddressChecksTheShapeThenEachOctet)
{
    const char* format = "接続先は 192.168.0.1 のようなIPｱﾄﾞﾚｽを指定してください";
    const char* octet = "接続先の各ｵｸﾃｯﾄは 0～255 の範囲で指定してください";
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"192.168.0.1", nullptr},
        {"0.0.0.0", nullptr},
        {"255.255.255.255", nullptr},
        {"256.1.1.1", octet},
        {"1.2.3.999", octet},
        {"192.168.0", format}, // with any character as separator this would read 192, 1, 8, 0
        {"1921.1.1.1", format},
        {"", format},
        {"1 .2.3.4", format},
        {"10.0x0y1", format},
        {"1.2.3.4.5", format},
    };
    QLineEdit* edit = NewEdit();
    TDDXIPAddress item(Sjis("接続先"), edit, "127.0.0.1");
    for (const Case& c : cases)
        EXPECT_EQ(Check(item, edit, c.text), c.message ? Sjis(c.message) : "") << c.text;
}

TEST_F(DDXItems, IPAddressTakesTheTextAsTheMaskEditReportsIt)
{
    QLineEdit* edit = NewEdit();
    // The mask shows unfilled places as '_', and the stored value is the edit's text exactly as
    // the mask reports it.
    edit->setInputMask("009.009.009.009;_");
    auto* item = ddx.Add(std::make_unique<TDDXIPAddress>("ip", edit, "10.0.0.1"));
    ddx.Upload();
    EXPECT_FALSE(ddx.GetModified());
    edit->clear();
    edit->setCursorPosition(0);
    Type(edit, "192.168.0.1");
    EXPECT_TRUE(ddx.GetModified());
    // Shows the box text on failure to explain which check refused the address.
    ASSERT_TRUE(ddx.Download(&form)) << (boxes.empty() ? "" : boxes[0].Text);
    EXPECT_EQ(item->Value.AsString(), edit->text().toStdString());
    EXPECT_EQ(edit->text(), "192.168.0.1");
    EXPECT_FALSE(ddx.GetModified());
}

TEST_F(DDXItems, CheckBoxFollowsItsTickAgainstTheStoredValue)
{
    auto* box = new QCheckBox("on", &form); // owned by the form
    box->show();
    auto* item = ddx.Add(std::make_unique<TDDXCheckBox>("c", box, true));
    ddx.Upload();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(ddx.GetModified());
    // The click turns the box off, so the stored true becomes false on Download.
    box->click();
    EXPECT_TRUE(ddx.GetModified());
    EXPECT_TRUE(ddx.Download(&form));
    EXPECT_FALSE(item->Value.AsBoolean());
    EXPECT_FALSE(ddx.GetModified());

    // An OnValidate hook that refuses turns Download false, its message is shown as is, and focus
    // moves to the box.
    item->OnValidate = [](TDDXItem*, bool& valid, std::string& message) {
        valid = false;
        message = "c refused";
    };
    EXPECT_FALSE(ddx.Download(&form));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "c refused");
    EXPECT_EQ(form.GetActiveControl(), box);
}

TEST_F(DDXItems, MixedItemsStopAtTheInvalidAddress)
{
    QLineEdit* name = NewEdit("host");
    QLineEdit* address = NewEdit("300.1.1.1");
    auto* box = new QCheckBox(&form);
    auto* nameItem = ddx.Add(std::make_unique<TDDXString>("n", name, "", 10, 1));
    ddx.Add(std::make_unique<TDDXIPAddress>("a", address, ""));
    auto* boxItem = ddx.Add(std::make_unique<TDDXCheckBox>("b", box, true));
    // Items are downloaded in order and the first failure stops the rest: the name is stored, the
    // address fails, and the unticked box keeps its stored true.
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(nameItem->Value.AsString(), "host");
    EXPECT_TRUE(boxItem->Value.AsBoolean()); // not reached
    EXPECT_EQ(form.GetActiveControl(), address);
    // The caption "a" is ASCII, so only the rest of the message is converted.
    EXPECT_EQ(boxes.at(0).Text, "a" + Sjis("の各ｵｸﾃｯﾄは 0～255 の範囲で指定してください"));
}
