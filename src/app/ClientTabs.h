#pragma once
// The client windows as tabs of one window, for thousands of connections: each client form
// lives in a tab instead of a top-level window of its own, with its menus, shortcuts and
// behaviour unchanged. A tab's title is the connection's number and peer; closing a tab closes
// its form as closing its window would, and the form leaves the tabs once it has closed.
// Closing this window closes every form in it: an attached one disconnects first and goes
// when its connection has ended, and the window goes with the last one. Only the tab in view
// is painted; the forms of the others hold no pixels.
#include <QWidget>

#include <cstdint>

class QTabWidget;

namespace lantern {

class TClientForm;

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
    // Turns to Form's tab and brings this window to the front.
    void Raise(TClientForm* Form);
    int Count() const;
    bool Holds(const TClientForm* Form) const;
    QTabWidget* Tabs() const { return tabs_; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    // Form has closed (and hidden itself): its tab goes.
    void Closed(TClientForm* Form);

    QTabWidget* tabs_;
    bool closing_ = false; // closed while forms still held their connections
};

} // namespace lantern
