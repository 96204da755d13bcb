/*
 * Tests the data-exchange container, in which each TDDXInteger item ties an edit control to an
 * integer value. Download reads the items in order, checks each against its lower and upper bound
 * and then its OnValidate handler, and on the first failure shows one message box and focuses that
 * control. Upload writes the values back to the controls. The fixture supplies the form, new
 * edits, simulated typing and the list of shown boxes that the tests inspect.
 */
#include "ddx/DDX.h"

#include "platform/Exception.h"
#include "support/DDXFixture.h"

using namespace lantern;

namespace {

class DDX : public lantern::test::DDXFixture {
protected:
    // The arguments after the control are the initial value 80, the upper bound 99999 and the
    // lower bound 1. The container keeps the item, and the returned pointer is used to read its
    // Value.
    TDDXInteger* AddPort(QLineEdit* edit)
    {
        return ddx.Add(std::make_unique<TDDXInteger>(Sjis("ﾎﾟｰﾄ番号"), edit, 80, 99999, 1));
    }
    TDDX ddx;
};

} // namespace

TEST_F(DDX, PortFieldAcceptsOneTo99999AndNamesTheFieldOtherwise)
{
    struct Case {
        const char* text;
        const char* message; // nullptr: accepted
        int value;
    } cases[] = {
        {"0", "ﾎﾟｰﾄ番号は 1 以上の値を入力してください", 80},
        {"-5", "ﾎﾟｰﾄ番号は 1 以上の値を入力してください", 80},
        {"100000", "ﾎﾟｰﾄ番号は 99999 以内の値を入力してください", 80},
        {"", "ﾎﾟｰﾄ番号は数値を指定してください", 80},
        {"abc", "ﾎﾟｰﾄ番号は数値を指定してください", 80},
        {"12x", "ﾎﾟｰﾄ番号は数値を指定してください", 80},
        {"99999999999", "ﾎﾟｰﾄ番号は数値を指定してください", 80}, // beyond 32 bits
        {"1", nullptr, 1},
        {"99999", nullptr, 99999},
        {"8080", nullptr, 8080},
    };
    for (const Case& c : cases) {
        QLineEdit* other = NewEdit();
        QLineEdit* edit = NewEdit(c.text);
        TDDX single;
        auto* port = single.Add(std::make_unique<TDDXInteger>(Sjis("ﾎﾟｰﾄ番号"), edit, 80, 99999, 1));
        // Focus starts on another control, so a rejection can be seen moving focus to the edit and
        // an acceptance can be seen leaving it alone.
        form.SetActiveControl(other);
        boxes.clear();
        const bool accepted = single.Download(&form);
        // A rejected text leaves the initial 80 in place, and an accepted text replaces it.
        EXPECT_EQ(port->Value.AsInteger(), c.value) << c.text;
        if (!c.message) {
            EXPECT_TRUE(accepted) << c.text;
            EXPECT_TRUE(boxes.empty()) << c.text;
            EXPECT_EQ(form.GetActiveControl(), other) << c.text;
            continue;
        }
        EXPECT_FALSE(accepted) << c.text;
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0].Text, Sjis(c.message)) << c.text;
        EXPECT_EQ(boxes[0].Caption, Sjis("設定"));
        EXPECT_EQ(boxes[0].Flags, 48);
        EXPECT_EQ(form.GetActiveControl(), edit) << c.text;
    }
}

// The item's initial value is 10, its upper bound 0 and its lower bound 10. Because 0 is below 10,
// no upper check applies, so 2147483647 passes while 9 still fails. Once the bounds are -100 and
// 5, 6 is refused. boxes is never cleared here, so the second message sits at index 1.
TEST_F(DDX, AMaximumBelowTheMinimumMeansNoUpperBound)
{
    QLineEdit* edit = NewEdit();
    auto* item = ddx.Add(std::make_unique<TDDXInteger>("n", edit, 10, 0, 10));
    edit->setText("2147483647");
    EXPECT_TRUE(ddx.Download(&form));
    EXPECT_EQ(item->Value.AsInteger(), 2147483647);
    edit->setText("9");
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(boxes.at(0).Text, "n" + Sjis("は 10 以上の値を入力してください"));
    item->SetMinval(-100);
    item->SetMaxval(5);
    edit->setText("6");
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(boxes.at(1).Text, "n" + Sjis("は 5 以内の値を入力してください"));
}

TEST_F(DDX, AnEmptyContainerAcceptsAndIsNotModified)
{
    EXPECT_EQ(ddx.GetCount(), 0);
    EXPECT_TRUE(ddx.Download(&form));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(ddx.GetModified());
    EXPECT_THROW(ddx.GetItems(0), EListError);
}

TEST_F(DDX, DownloadStopsAtTheFirstInvalidItemAfterTakingTheOnesBefore)
{
    QLineEdit* first = NewEdit("1");
    QLineEdit* second = NewEdit("x");
    QLineEdit* third = NewEdit("3");
    auto* a = ddx.Add(std::make_unique<TDDXInteger>("a", first, 0, 100, 0));
    auto* b = ddx.Add(std::make_unique<TDDXInteger>("b", second, 0, 100, 0));
    auto* c = ddx.Add(std::make_unique<TDDXInteger>("c", third, 0, 100, 0));
    int validatedThird = 0;
    c->OnValidate = [&](TDDXItem*, bool&, std::string&) { ++validatedThird; };
    EXPECT_EQ(ddx.GetCount(), 3);
    EXPECT_EQ(ddx.GetItems(1), b);

    // a's 1 is stored and b's "x" fails. c is then neither read nor handed to its handler, so it
    // keeps its initial 0.
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(a->Value.AsInteger(), 1);
    EXPECT_EQ(b->Value.AsInteger(), 0);
    EXPECT_EQ(c->Value.AsInteger(), 0);
    EXPECT_EQ(validatedThird, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "b" + Sjis("は数値を指定してください"));
    EXPECT_EQ(form.GetActiveControl(), second);
}

TEST_F(DDX, UploadShowsTheValuesAndModifiedFollowsTyping)
{
    QLineEdit* edit = NewEdit("junk");
    QLineEdit* other = NewEdit();
    TDDXInteger* port = AddPort(edit);
    ddx.Add(std::make_unique<TDDXInteger>("other", other, 7, 100, 0));
    port->SetValue(8080);
    EXPECT_EQ(edit->text(), "junk"); // SetValue leaves the control alone
    edit->setModified(true);
    // Upload overwrites the text of both controls and clears their modified flags, so GetModified
    // is false even though edit was marked modified.
    ddx.Upload();
    EXPECT_EQ(edit->text(), "8080");
    EXPECT_EQ(other->text(), "7");
    EXPECT_FALSE(ddx.GetModified());

    // Typing appends to the "7" already shown, giving "71", and marks the container modified. The
    // Download that follows stores 71 and clears that state.
    Type(other, "1");
    EXPECT_EQ(other->text(), "71");
    EXPECT_TRUE(ddx.GetModified());
    EXPECT_TRUE(ddx.Download(&form));
    EXPECT_EQ(ddx.GetItems(1)->Value.AsInteger(), 71);
    EXPECT_FALSE(ddx.GetModified());
}

TEST_F(DDX, OnValidateHasTheLastWordAndSharesTheMessageText)
{
    QLineEdit* first = NewEdit("1");
    QLineEdit* second = NewEdit("2");
    auto* a = ddx.Add(std::make_unique<TDDXInteger>("a", first, 0, 100, 0));
    auto* b = ddx.Add(std::make_unique<TDDXInteger>("b", second, 0, 100, 0));
    TDDXItem* sender = nullptr;
    // One message string serves the whole Download. a stays valid but writes text into it, and b
    // fails without writing anything. The box therefore shows a's text, while focus goes to b's
    // control.
    a->OnValidate = [&](TDDXItem* item, bool&, std::string& message) {
        sender = item;
        message = "note from a"; // stays valid but leaves a text behind
    };
    b->OnValidate = [](TDDXItem*, bool& valid, std::string&) { valid = false; };
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(sender, a);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "note from a");
    EXPECT_EQ(form.GetActiveControl(), second);

    a->OnValidate = nullptr;
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(boxes.at(1).Text, ""); // nothing wrote a message in this call

    second->setText("200"); // the item's own check fails first: the handler is not asked
    b->OnValidate = [](TDDXItem*, bool&, std::string& message) { message = "handler"; };
    EXPECT_FALSE(ddx.Download(&form));
    EXPECT_EQ(boxes.at(2).Text, "b" + Sjis("は 100 以内の値を入力してください"));
}
