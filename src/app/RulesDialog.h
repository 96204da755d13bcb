#pragma once
// The dialog that edits the auto-reply rules, the greeting and whether half-closed clients
// are kept, and where they are kept between runs: the per-user settings (organization
// "Lantern", application "lantern"; on Linux $XDG_CONFIG_HOME/Lantern/lantern.conf), with
// the rules under "rules/" and the option under "options/".
#include "app/ReplyRules.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace lantern {

TReplyRules LoadRulesSettings();
void SaveRulesSettings(const TReplyRules& Rules);
bool LoadKeepHalfClosedSetting();
void SaveKeepHalfClosedSetting(bool Keep);

class TRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRulesDialog(QWidget* Parent = nullptr);

    QLineEdit* EditGreeting;
    QTableWidget* TableRules; // columns: pattern, reply
    QPushButton* ButtonAdd;
    QPushButton* ButtonRemove;
    QPushButton* ButtonUp;
    QPushButton* ButtonDown;
    QCheckBox* CheckKeepHalfClosed;

    void SetRules(const TReplyRules& Rules);
    // What the dialog shows; rows with an empty pattern are left out.
    TReplyRules Rules() const;

    // OK: a pattern that does not compile is refused with its error (the row is selected and
    // the dialog stays open); otherwise the rules and the option take effect and are saved.
    void accept() override;

    // Shows the dialog with what is in force now.
    static void Edit(QWidget* Parent);
    // Gives a window the action that opens the dialog: Ctrl+Shift+A and its context menu.
    static void Install(QWidget* Window);

private:
    void AddRow(const TReplyRule& Rule);
    void MoveRow(int Step);
};

} // namespace lantern
