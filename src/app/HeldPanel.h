#pragma once
// The client window's list of held lines while it relays: every line a hold keeps back, from
// either side, in the order it came, with the buttons that release it as it came, edit it, or
// drop it. The window makes the panel when it first holds and shows it while anything is held
// or a side is on hold; the label above the list says which.
#include "app/ConnectionPayloads.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace lantern {

class THeldPanel : public QWidget {
    Q_OBJECT
public:
    struct TLine {
        THoldSide Side;
        std::uint64_t Id;  // the connection's number for it
        std::string Text;  // without its line end
        unsigned LineEnd;  // the line end's length it came with (2 CR LF, 1 LF, 0 none)
    };

    explicit THeldPanel(QWidget* Parent = nullptr);

    // Lines a hold has kept back; false when the notice is not one.
    bool Add(const THeldNotice& Notice);
    // The line at Index goes (released, edited or dropped).
    TLine Take(std::size_t Index);
    void RemoveSide(THoldSide Side);
    void Clear();
    const std::vector<TLine>& Lines() const { return lines_; }
    std::size_t Count(THoldSide Side) const;
    // Which sides are on hold, for the label.
    void SetHolding(bool Client, bool Server);
    // The line selected in the list, or the oldest; -1 when there is none.
    int Current() const;

    // The operator's choice for the line at Index (an edit asks for the new text itself).
    std::function<void(std::size_t Index, TReleaseRequest::TAction Action)> OnAction;

    QLabel* LabelHeld;
    QListWidget* ListHeld;
    QPushButton* ButtonRelease;
    QPushButton* ButtonEdit;
    QPushButton* ButtonDrop;

private:
    void ShowCount();
    void Act(TReleaseRequest::TAction Action);

    std::vector<TLine> lines_;
    bool holdingClient_ = false, holdingServer_ = false;
};

// How a held line shows in the list and in the edit box: its mark and its bytes with
// \r \n \t \\ and \xHH for what is no character.
std::string HeldLineText(const THeldPanel::TLine& Line);

} // namespace lantern
