#pragma once
// The overview window: every connection of the run in one table (app/ConnectionTable.h),
// sorted by any column, filtered by a text, brought up to date a few times a second while it
// is shown. A double click raises the connection's client window.
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace lantern {

class TConnectionTable;

class TOverviewForm : public QWidget {
    Q_OBJECT
public:
    // How often the table is brought up to date while the window is shown, in milliseconds.
    static constexpr int PublishIntervalMs = 250;

    explicit TOverviewForm(TConnectionTable& Table, QWidget* Parent = nullptr);
    ~TOverviewForm() override;

    QLineEdit* EditFilter;
    QTableView* GridConnections;
    QLabel* LabelCount;

    // Called with the window index of the row double-clicked.
    std::function<void(int Window)> OnRaiseWindow;

    // Brings the table up to date now (the timer does it while the window is shown).
    void Publish();
    void SetFilter(const QString& Text);
    // Rows shown (after the filter), and the window index of a shown row.
    int VisibleRows() const;
    int WindowOfVisibleRow(int Row) const;
    // What a double click on a shown row does.
    void ActivateRow(int Row);
    QSortFilterProxyModel& Proxy() const { return *proxy_; }

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    TConnectionTable& table_;
    QSortFilterProxyModel* proxy_;
    QTimer* timer_;
};

} // namespace lantern
