#pragma once
// Shared by the form data-exchange tests: a shown form with edits, message boxes recorded
// instead of shown, and typing as the operator does it.
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include "platform/SysUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lantern::test {

struct RecordedBox {
    std::string Text;    // CP932
    std::string Caption; // CP932
    int Flags;
};

class DDXFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.SetCaption(Utf8ToSjis("設定"));
        form.resize(300, 300);
        previousHook = Application->SetMessageBoxHook([this](const std::string& text, const std::string& caption, int flags) {
            boxes.push_back({text, caption, flags});
            return IDOK;
        });
        form.show();
        form.activateWindow();
    }
    void TearDown() override { Application->SetMessageBoxHook(previousHook); }

    QLineEdit* NewEdit(const char* utf8Text = "")
    {
        auto* edit = new QLineEdit(QString::fromUtf8(utf8Text), &form); // owned by the form
        edit->move(0, 25 * static_cast<int>(form.children().size()));
        edit->show();
        return edit;
    }

    // Key presses with text, one character at a time, as a keyboard delivers them.
    static void Type(QWidget* control, const char* utf8)
    {
        for (QChar ch : QString::fromUtf8(utf8)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(control, &press);
        }
    }

    static std::string Sjis(const char* utf8) { return Utf8ToSjis(utf8); }

    TForm form;
    std::vector<RecordedBox> boxes;
    TMessageBoxHook previousHook;
};

} // namespace lantern::test
