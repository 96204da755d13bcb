/*
 * Shows the connection table in a sortable table view behind a filtering proxy, with a filter edit
 * above it and a count label below it. While the window is shown, a timer calls Publish, which
 * brings the table up to date and rewrites the counts. The proxy does the sorting and filtering,
 * so view rows are proxy rows; WindowOfVisibleRow and ActivateRow map them back to table rows, and
 * ActivateRow passes the row's window to OnRaiseWindow.
 */
#include "app/OverviewForm.h"

#include "app/ConnectionTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace lantern {

TOverviewForm::TOverviewForm(TConnectionTable& Table, QWidget* Parent) : QWidget(Parent, Qt::Window), table_(Table)
{
    setObjectName(QStringLiteral("OverviewForm"));
    setWindowTitle(tr("接続一覧 - Lantern"));
    resize(900, 480);
    // The overview appears without taking focus from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);

    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setPlaceholderText(tr("絞り込み (ｱﾄﾞﾚｽ、ﾎｽﾄ名、状態...)"));
    EditFilter->setClearButtonEnabled(true);

    proxy_ = new QSortFilterProxyModel(this);
    // The view sees the table only through the proxy, so sorting and filtering never reorder the
    // table itself.
    proxy_->setSourceModel(&table_);
    // Sorting uses the data the table gives under SortRole.
    proxy_->setSortRole(TConnectionTable::SortRole);
    // -1 makes the filter match text in any column.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    GridConnections = new QTableView(this);
    GridConnections->setObjectName(QStringLiteral("GridConnections"));
    GridConnections->setModel(proxy_);
    GridConnections->setSortingEnabled(true);
    GridConnections->sortByColumn(TConnectionTable::ColumnNumber, Qt::AscendingOrder);
    GridConnections->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridConnections->verticalHeader()->hide();
    // Fixed row heights and section sizes: nothing is measured row by row on an update.
    GridConnections->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridConnections->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    GridConnections->horizontalHeader()->setStretchLastSection(true);

    LabelCount = new QLabel(this);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(EditFilter);
    layout->addWidget(GridConnections, 1);
    layout->addWidget(LabelCount);

    // Every edit to the filter text re-filters at once.
    connect(EditFilter, &QLineEdit::textChanged, this, [this](const QString& Text) { SetFilter(Text); });
    // The index is a proxy row; ActivateRow maps it to the table.
    connect(GridConnections, &QTableView::doubleClicked, this, [this](const QModelIndex& Index) { ActivateRow(Index.row()); });

    timer_ = new QTimer(this);
    // The timer is started and stopped only by showEvent and hideEvent.
    timer_->setInterval(PublishIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { Publish(); });
}

TOverviewForm::~TOverviewForm() = default;

void TOverviewForm::Publish()
{
    // The table is published first, so the counts and the proxy's row count below reflect it.
    table_.Publish();
    std::size_t live = 0;
    for (std::size_t i = 0; i < table_.Count(); ++i)
        live += table_.Row(i).State != TConnectionTable::TState::Ended;
    LabelCount->setText(tr("接続 %1 件 (うち接続中 %2 件)、表示 %3 件")
                            .arg(table_.Count())
                            .arg(live)
                            .arg(proxy_->rowCount()));
}

void TOverviewForm::SetFilter(const QString& Text)
{
    // Updates the edit only when code sets a different filter; when the edit's own signal calls
    // this, the text is already equal.
    if (EditFilter->text() != Text)
        EditFilter->setText(Text);
    // The text is matched literally, not as a pattern, ignoring case as set in the constructor.
    proxy_->setFilterFixedString(Text);
}

int TOverviewForm::VisibleRows() const
{
    return proxy_->rowCount();
}

int TOverviewForm::WindowOfVisibleRow(int Row) const
{
    const QModelIndex source = proxy_->mapToSource(proxy_->index(Row, 0));
    // A row outside the proxy gives an invalid index, and then -1.
    return source.isValid() ? table_.Row(static_cast<std::size_t>(source.row())).Window : -1;
}

void TOverviewForm::ActivateRow(int Row)
{
    const QModelIndex source = proxy_->mapToSource(proxy_->index(Row, 0));
    // Ignores rows that the proxy does not map to the table.
    if (!source.isValid())
        return;
    const TConnectionTable::TRow& row = table_.Row(static_cast<std::size_t>(source.row()));
    // A window that has gone on to another connection no longer shows this one.
    if (table_.RowOfWindow(row.Window) == source.row() && OnRaiseWindow)
        OnRaiseWindow(row.Window);
}

void TOverviewForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Publishes at once, so the window does not show stale figures for the first interval.
    Publish();
    timer_->start();
}

void TOverviewForm::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    // No refreshing happens while the window is hidden.
    timer_->stop();
}

} // namespace lantern
