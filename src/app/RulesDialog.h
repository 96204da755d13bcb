#pragma once
// The dialog that edits the auto-reply rules, the greeting, whether half-closed clients are
// kept and which line end ends a client's line, and where they are kept between runs: the per-user settings (organization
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
// Whether a bare LF ends a client's line too (stored as options/lineEnd "lf"; "crlf", the
// default, leaves it to CR LF alone).
bool LoadLfEndsLineSetting();
void SaveLfEndsLineSetting(bool Lf);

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
    QCheckBox* CheckLfEndsLine;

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
