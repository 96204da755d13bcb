/*
 * Checks the receive dialog's defaults and its results: OK stores the name through Utf8ToSjis and
 * the size as an int, while Cancel or the close box keeps the last OK's values. Enter in an edit
 * acts as OK, and the folder button writes the save dialog's choice into the name edit. ShowAndDo
 * queues each action before ShowModal, which blocks until the dialog closes.
 */
#include "app/ReceiveDialog.h"

#include "platform/SysUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace lantern;

namespace {

// Shows the dialog modally and lets Operator act on it once the modal loop runs.
int ShowAndDo(TReceiveDialog& dialog, std::function<void()> Operator)
{
    // A zero-delay timer fires only once an event loop runs, here inside ShowModal. The action
    // must close the dialog, or ShowModal never returns.
    QTimer::singleShot(0, &dialog, std::move(Operator));
    return dialog.ShowModal();
}

void Fill(TReceiveDialog& dialog, const char* name, const char* size)
{
    dialog.Edit1->setText(QString::fromUtf8(name));
    dialog.Edit2->setText(QString::fromUtf8(size));
}

} // namespace

TEST(ReceiveDialog, StartsEmptyWithSizeZero)
{
    TReceiveDialog dialog;
    EXPECT_EQ(dialog.FileName, "");
    EXPECT_EQ(dialog.FileSize, 0);
    EXPECT_EQ(dialog.Edit2->text(), "0");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("受信ﾌｧｲﾙ"));
    EXPECT_EQ(dialog.size(), QSize(384, 92));
}

TEST(ReceiveDialog, OkTakesNameAndSize)
{
    struct Case {
        const char* name;
        const char* size;
        const char* expectedName;
        int expectedSize;
    } cases[] = {
        {"dump.bin", "100", "dump.bin", 100},
        {"dump.bin", "abc", "dump.bin", 0},
        {"", "", "", 0},
        {"受信.bin", "2147483647", "受信.bin", 2147483647},
    };
    // Each case gets a new dialog, so nothing carries over. Text that is not a number, such as
    // "abc", gives 0, and 2147483647 is the largest int.
    for (const Case& c : cases) {
        TReceiveDialog dialog;
        EXPECT_EQ(ShowAndDo(dialog, [&] { Fill(dialog, c.name, c.size); dialog.OKBtn->click(); }), mrOk);
        EXPECT_EQ(dialog.FileName, Utf8ToSjis(c.expectedName)) << c.name;
        EXPECT_EQ(dialog.FileSize, c.expectedSize) << c.size;
    }
}

TEST(ReceiveDialog, CancelKeepsTheValuesOfTheLastOkAndTheEditsKeepTheirText)
{
    TReceiveDialog dialog;
    ShowAndDo(dialog, [&] { Fill(dialog, "first.bin", "10"); dialog.OKBtn->click(); });
    // The same dialog is reused, so Cancel is checked against the values the first OK stored.
    EXPECT_EQ(ShowAndDo(dialog, [&] { Fill(dialog, "second.bin", "20"); dialog.CancelBtn->click(); }), mrCancel);
    EXPECT_EQ(dialog.FileName, "first.bin");
    EXPECT_EQ(dialog.FileSize, 10);
    // The next showing opens with what was typed last.
    ShowAndDo(dialog, [&] {
        EXPECT_EQ(dialog.Edit1->text(), "second.bin");
        EXPECT_EQ(dialog.Edit2->text(), "20");
        dialog.close(); // the window's close box cancels
    });
    EXPECT_EQ(dialog.GetModalResult(), mrCancel);
    EXPECT_EQ(dialog.FileName, "first.bin");
}

TEST(ReceiveDialog, EnterInAnEditPressesOk)
{
    TReceiveDialog dialog;
    const int result = ShowAndDo(dialog, [&] {
        Fill(dialog, "enter.bin", "5");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog.Edit2, &enter);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(dialog.FileSize, 5);
}

TEST(ReceiveDialog, TheFolderButtonPutsTheChosenNameIntoTheEdit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath("capture.bin");
    TReceiveDialog dialog;
    ShowAndDo(dialog, [&] {
        // This timer runs inside the save dialog's own modal loop, which the SpeedButton click
        // below starts. Accepting it returns control to that click.
        QTimer::singleShot(0, dialog.SaveDialog1, [&] {
            dialog.SaveDialog1->selectFile(chosen);
            static_cast<QDialog*>(dialog.SaveDialog1)->accept(); // as the Save button does
        });
        dialog.SpeedButton1->click();
        EXPECT_EQ(dialog.Edit1->text(), chosen);
        // Closes the receive dialog so ShowAndDo can return.
        dialog.CancelBtn->click();
    });
}
