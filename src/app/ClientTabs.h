#pragma once
// The client windows as tabs of one window, for thousands of connections: each client form
// lives in a tab instead of a top-level window of its own, with its menus, shortcuts and
// behaviour unchanged. The tabs are a list down the side (a row of thousands of tabs could not
// be read, and laying one out costs time with every tab added): a tab's title is the
// connection's number and peer, an ended connection's is greyed, and a filter above finds one
// by number or address. Closing a tab (its context menu, a middle click, Ctrl+W) closes its form
// as closing its window would, and the form leaves the tabs once it has closed. Closing this
// window closes every form in it: an attached one disconnects first and goes when its
// connection has ended, and the window goes with the last one. Only the form in view is in
// this window and painted; the others hold no pixels, so adding, retitling and removing a tab
// costs the same with ten tabs or with thousands.
#include <QWidget>

#include <cstdint>

class QLineEdit;
class QModelIndex;
class QListView;

namespace lantern {

class TClientForm;
class TClientTabList;

class TClientTabs : public QWidget {
    Q_OBJECT
public:
    explicit TClientTabs(QWidget* Parent = nullptr);
    ~TClientTabs() override;

    // Shows Form in a tab of its own (the one it has, if it is in one), without turning to
    // it unless it is the only one; shows this window too.
    void Show(TClientForm* Form);
    // The tab's title: the connection's number and the form's caption (its peer).
    void SetTitle(TClientForm* Form, std::uint64_t Number);
    // Form's connection has ended: its tab is greyed.
    void Ended(TClientForm* Form);
    // Turns to Form's tab and brings this window to the front (shows Form first if it is not
    // in a tab, with the title it had).
    void Raise(TClientForm* Form);
    // Closes Form as closing its window would, as the tab's close actions do.
    void CloseTab(TClientForm* Form);
    int Count() const;
    bool Holds(const TClientForm* Form) const;
    QString Title(const TClientForm* Form) const;
    TClientForm* Current() const { return current_; }
    QListView* List() const { return list_; }
    QLineEdit* Filter() const { return filter_; }

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Form has closed (and hidden itself), or is being destroyed: its tab goes.
    void Closed(TClientForm* Form);
    // Form's tab goes (the form may be in the middle of its destruction: it is not touched);
    // if it was in view, its neighbour comes into view when TurnToNeighbour.
    void Forget(const TClientForm* Form, bool TurnToNeighbour);
    TClientForm* FormAt(const QModelIndex& Shown) const; // a row of the list as shown
    // Shows Form in the page area in place of the one in view (none: the area stays empty).
    void TurnTo(TClientForm* Form);
    void ApplyFilter(int Row);
    void PlaceCurrent();

    TClientTabList* model_;
    QLineEdit* filter_;
    QListView* list_;
    QWidget* pages_; // where the form in view is
    TClientForm* current_ = nullptr;
    bool closing_ = false; // closed while forms still held their connections
};

} // namespace lantern
