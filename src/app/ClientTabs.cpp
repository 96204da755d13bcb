/*
 * Keeps client forms as rows of a list model and shows one at a time in a page area beside a
 * filterable list. A tab's row goes when its form closes or is destroyed. TClientTabList stores
 * each form pointer with its title. A case-insensitive proxy filters that list for the view, so
 * view indexes pass through FormAt or mapFromSource before use. A change of the current row calls
 * TurnTo, which reparents only the form in view into pages_. Show hooks each form's OnClosed
 * callback and destroyed signal to Closed and Forget. Closing the window closes every form, and
 * with closing_ set the window hides when the last one leaves.
 */
#include "app/ClientTabs.h"

#include "app/ClientForm.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace lantern {

// The tabs' titles in the order the forms came, one row a tab.
class TClientTabList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The list is flat: only the invisible root has rows, so a valid parent gets 0 and views never
    // look for nested rows.
    int rowCount(const QModelIndex& Parent = {}) const override
    {
        return Parent.isValid() ? 0 : static_cast<int>(tabs_.size());
    }

    QVariant data(const QModelIndex& Index, int Role) const override
    {
        if (!Index.isValid() || Index.row() >= rowCount())
            return {};
        const Tab& tab = tabs_[static_cast<std::size_t>(Index.row())];
        if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
            return tab.Title;
        // A form with no connection thread is drawn grey; the view repaints it only after Changed
        // emits dataChanged for its row, as Ended does.
        if (Role == Qt::ForegroundRole && tab.Form->ConnectionThread == nullptr)
            return QColor(Qt::gray);
        return {};
    }

    // A linear search, so Holds, Title, SetTitle and Forget each cost time in proportion to the
    // number of tabs; -1 means Form is not held.
    int RowOf(const TClientForm* Form) const
    {
        const auto found = std::find_if(tabs_.begin(), tabs_.end(), [Form](const Tab& t) { return t.Form == Form; });
        return found == tabs_.end() ? -1 : static_cast<int>(found - tabs_.begin());
    }

    // There is no bounds check: Row must be a source row in range, from RowOf when it is not -1 or
    // from a proxy index mapped to the source.
    TClientForm* FormAt(int Row) const { return tabs_[static_cast<std::size_t>(Row)].Form; }
    const QString& TitleAt(int Row) const { return tabs_[static_cast<std::size_t>(Row)].Title; }

    void Append(TClientForm* Form)
    {
        const int row = rowCount();
        // Qt's model contract needs begin before the change and end after it, so the proxy and the
        // view can update this one row.
        beginInsertRows({}, row, row);
        // A form that had a tab, closed and is shown again gets back the title stored in its
        // property; a form never titled falls back to its window title.
        const QVariant title = Form->property(TitleProperty);
        tabs_.push_back({Form, title.isValid() ? title.toString() : Form->windowTitle()});
        endInsertRows();
    }

    void Remove(int Row)
    {
        // Row must be in range; the proxy drops its mapped row and the view may move its current
        // index to a neighbour.
        beginRemoveRows({}, Row, Row);
        tabs_.erase(tabs_.begin() + Row);
        endRemoveRows();
    }

    // The form keeps its title for when it comes back as a tab after it has closed.
    static constexpr const char* TitleProperty = "lanternTabTitle";

    void SetTitle(int Row, const QString& Title)
    {
        tabs_[static_cast<std::size_t>(Row)].Title = Title;
        // Also stored on the form, so Append restores it if the form comes back.
        tabs_[static_cast<std::size_t>(Row)].Form->setProperty(TitleProperty, Title);
        Changed(Row);
    }

    void Changed(int Row) { emit dataChanged(index(Row), index(Row)); }

private:
    struct Tab {
        TClientForm* Form;
        QString Title;
    };
    std::vector<Tab> tabs_;
};

namespace {

// An action of the window, so that its key works wherever the focus is in it.
void AddAction(QWidget* Owner, const QString& Text, const QKeySequence& Key, std::function<void()> Handler)
{
    // Owner is the action's parent, so the action is deleted with it.
    auto* action = new QAction(Text, Owner);
    action->setShortcut(Key);
    action->setShortcutContext(Qt::WindowShortcut);
    // Owner is the connection's context, so the handler is never called after Owner is destroyed.
    QObject::connect(action, &QAction::triggered, Owner, std::move(Handler));
    Owner->addAction(action);
}

} // namespace

TClientTabs::TClientTabs(QWidget* Parent)
    : QWidget(Parent), model_(new TClientTabList(this)), filter_(new QLineEdit), list_(new QListView), pages_(new QWidget)
{
    setObjectName(QStringLiteral("ClientTabs"));
    setWindowTitle(tr("Clients"));
    resize(880, 560);

    // The view shows this proxy, not model_, which is why FormAt and Raise map indexes between the
    // two. Filter text "12" keeps titles containing it, e.g. "12 …" and "312 …".
    auto* shown = new QSortFilterProxyModel(this);
    shown->setSourceModel(model_);
    shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter_->setPlaceholderText(tr("Filter by number or address"));
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, shown, &QSortFilterProxyModel::setFilterFixedString);

    list_->setModel(shown);
    list_->setUniformItemSizes(true); // a layout that does not measure every title
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Middle-button releases on the list reach eventFilter, which closes the tab under the mouse.
    list_->viewport()->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& Index) {
        // An invalid index (e.g. when the filter hides every row) leaves the form in view as it
        // is.
        if (Index.isValid())
            TurnTo(FormAt(Index));
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        const QModelIndex index = list_->indexAt(At);
        // A right click outside any row shows no menu.
        if (!index.isValid())
            return;
        TClientForm* form = FormAt(index);
        QMenu menu;
        menu.addAction(tr("Close"), [this, form] { CloseTab(form); });
        menu.exec(list_->viewport()->mapToGlobal(At));
    });

    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(filter_);
    sideLayout->addWidget(list_);
    // Resizes of the page area reach eventFilter, which keeps the form in view filling it.
    pages_->installEventFilter(this);
    auto* splitter = new QSplitter;
    splitter->addWidget(side);
    splitter->addWidget(pages_);
    // Extra width goes to the page area; the list keeps the width the user gave it.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 680});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    AddAction(this, tr("Close tab"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (current_)
            CloseTab(current_);
    });
    // Steps through the rows as shown, so tabs hidden by the filter are skipped, and wraps around.
    // With 5 rows and row 0 current, By -1 gives (0-1+5)%5 = 4. With no current row, row() is -1,
    // so By 1 gives row 0.
    const auto step = [this](int By) {
        const int rows = list_->model()->rowCount();
        if (rows > 0)
            list_->setCurrentIndex(list_->model()->index((list_->currentIndex().row() + By + rows) % rows, 0));
    };
    AddAction(this, tr("Next tab"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), [step] { step(1); });
    AddAction(this, tr("Previous tab"), QKeySequence(Qt::CTRL | Qt::Key_PageUp), [step] { step(-1); });
}

TClientTabs::~TClientTabs()
{
    // The forms belong to the main window: they leave, they are not destroyed with the tabs.
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
        TClientForm* form = model_->FormAt(row);
        // Both hooks capture this: cutting them keeps a form that closes or is destroyed later
        // from reaching a deleted window.
        form->disconnect(this);
        form->OnClosed = nullptr;
    }
    // Only the form in view has this window as an ancestor, so only it would be deleted with
    // pages_; the others already have no parent.
    if (current_)
        current_->setParent(nullptr);
}

void TClientTabs::Show(TClientForm* Form)
{
    if (!Holds(Form)) {
        model_->Append(Form);
        Form->OnClosed = [this, Form] { Closed(Form); };
        // Only the pointer is used: the form is gone when this comes.
        connect(Form, &QObject::destroyed, this, [this, Form] { Forget(Form, false); });
    }
    // A form shown while a close waits for attached forms cancels that close, so the window stays
    // up when the last old form leaves.
    closing_ = false;
    // With nothing in view the new form is turned to. Otherwise the tab in view stays and only
    // this window is shown.
    if (current_ == nullptr)
        Raise(Form);
    else if (!isVisible())
        show();
}

void TClientTabs::SetTitle(TClientForm* Form, std::uint64_t Number)
{
    const int row = model_->RowOf(Form);
    if (row >= 0)
        model_->SetTitle(row, QString::number(Number) + QLatin1Char(' ') + Form->windowTitle());
}

void TClientTabs::Ended(TClientForm* Form)
{
    const int row = model_->RowOf(Form);
    if (row >= 0)
        model_->Changed(row);
}

void TClientTabs::Raise(TClientForm* Form)
{
    if (!Holds(Form))
        Show(Form);
    const int row = model_->RowOf(Form);
    auto* shown = static_cast<QSortFilterProxyModel*>(list_->model());
    // The mapped index is invalid when the filter hides the row; the selection then stays where it
    // is.
    const QModelIndex index = shown->mapFromSource(model_->index(row));
    if (index.isValid())
        list_->setCurrentIndex(index);
    TurnTo(Form); // also when the filter hides its tab
    show();
    raise();
    activateWindow();
}

void TClientTabs::CloseTab(TClientForm* Form)
{
    // The tab is not removed here: it goes when the form calls OnClosed, which may come later for
    // an attached form.
    if (Holds(Form))
        Form->close(); // as closing its window: an attached form disconnects first
}

int TClientTabs::Count() const
{
    return model_->rowCount();
}

bool TClientTabs::Holds(const TClientForm* Form) const
{
    return model_->RowOf(Form) >= 0;
}

QString TClientTabs::Title(const TClientForm* Form) const
{
    const int row = model_->RowOf(Form);
    return row < 0 ? QString() : model_->TitleAt(row);
}

void TClientTabs::Closed(TClientForm* Form)
{
    if (!Holds(Form))
        return;
    // The destroyed hook goes too, so Forget does not run a second time for this form.
    Form->disconnect(this);
    Form->OnClosed = nullptr;
    const bool inView = Form == current_;
    Forget(Form, true);
    Form->hide();
    // The form in view is a child of pages_; unparenting it keeps it alive as a hidden top-level
    // window when this window is destroyed.
    if (inView)
        Form->setParent(nullptr);
    // Ends a close that closeEvent ignored: the window hides once the last form has left.
    if (closing_ && Count() == 0) {
        closing_ = false;
        hide();
    }
}

void TClientTabs::Forget(const TClientForm* Form, bool TurnToNeighbour)
{
    const int row = model_->RowOf(Form);
    if (row < 0)
        return;
    // Cleared before the row goes, so a neighbour brought in by currentChanged is turned to with
    // nothing to hide or unparent, which matters while Form is being destroyed.
    if (Form == current_)
        current_ = nullptr;
    // Removing the row in view moves the list to a neighbour, which comes into view.
    QSignalBlocker still(TurnToNeighbour ? nullptr : list_->selectionModel());
    model_->Remove(row);
    // Covers a removal that did not move the selection, e.g. a form in view whose row the filter
    // hid while another row was selected: that selected row comes into view.
    if (TurnToNeighbour && current_ == nullptr && list_->currentIndex().isValid())
        TurnTo(FormAt(list_->currentIndex()));
}

TClientForm* TClientTabs::FormAt(const QModelIndex& Shown) const
{
    // Shown must be a valid index of the proxy; it is mapped to its row in model_.
    return model_->FormAt(static_cast<QSortFilterProxyModel*>(list_->model())->mapToSource(Shown).row());
}

void TClientTabs::TurnTo(TClientForm* Form)
{
    if (Form == current_)
        return;
    TClientForm* previous = current_;
    current_ = Form;
    // Only the form in view is a child of this window. A form's menu bar watches every
    // ancestor up to its window, so thousands of forms inside would put thousands of watchers
    // on each event of this window; the others wait as hidden windows that were never shown.
    if (Form) {
        // Qt hides a widget whose parent changes, so show is called after it is placed.
        Form->setParent(pages_);
        PlaceCurrent();
        Form->show();
    }
    if (previous) {
        // Read before hide, which takes the focus out of the old form; the focus is then passed to
        // the new one so the keyboard stays in the page area.
        const bool hadFocus = previous->isAncestorOf(QApplication::focusWidget());
        previous->hide();
        previous->setParent(nullptr);
        if (Form && hadFocus)
            Form->setFocus();
    }
}

void TClientTabs::PlaceCurrent()
{
    if (current_)
        current_->setGeometry(pages_->rect());
}

bool TClientTabs::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == pages_ && Event->type() == QEvent::Resize) {
        PlaceCurrent();
    } else if (Watched == list_->viewport() && Event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // Only a middle release over a row is consumed; every other release passes on to the list.
        if (mouse->button() == Qt::MiddleButton && index.isValid()) {
            CloseTab(FormAt(index));
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TClientTabs::closeEvent(QCloseEvent* Event)
{
    // Pointers are copied first because a form's close may call Closed at once and remove rows
    // during the loop.
    std::vector<TClientForm*> forms;
    for (int row = 0; row < model_->rowCount(); ++row)
        forms.push_back(model_->FormAt(row));
    for (TClientForm* form : forms)
        form->close();
    // Every form closed at once: the window closes now.
    if (Count() == 0) {
        Event->accept();
        return;
    }
    // Attached forms go once their connections have ended; the window goes with the last.
    closing_ = true;
    Event->ignore();
}

} // namespace lantern
