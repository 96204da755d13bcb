/*
 * Edits and stores the reply rules and two connection options. The Load and Save functions map a
 * TReplyRules and the two flags to per-user QSettings keys. TRulesDialog shows the rules as a
 * four-column table whose From cell is edited through a combo-box delegate. Edit fills the dialog
 * from what is in force now (TReplyRules::Current and the TLanternThread flags); accept checks
 * every pattern, then puts the result in force and saves it. Install gives a window an action that
 * opens Edit.
 */
#include "app/RulesDialog.h"

#include "app/LanternThread.h"
#include "toolkit/Application.h"
#include "toolkit/QtText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lantern {

namespace {

// Column indices of the table; ColumnCount is the number of columns, used when the table is built
// and when a row is moved.
enum TRuleColumn { ColumnPattern, ColumnReply, ColumnStartTls, ColumnFrom, ColumnCount };

// Whose lines a rule answers, as the From column shows it and settings store it.
QString SideText(TRuleSide Side)
{
    switch (Side) {
    case TRuleSide::Client: return TRulesDialog::tr("the client, relayed too");
    case TRuleSide::Server: return TRulesDialog::tr("the relayed server");
    default: return TRulesDialog::tr("the client");
    }
}

const char* SideKey(TRuleSide Side)
{
    // Any maps to an empty key; SaveRulesSettings writes no "from" for Any, and SideOfKey reads a
    // missing or unknown key back as Any.
    return Side == TRuleSide::Client ? "client" : Side == TRuleSide::Server ? "server" : "";
}

TRuleSide SideOfKey(const QString& Key)
{
    return Key == QLatin1String("client") ? TRuleSide::Client : Key == QLatin1String("server") ? TRuleSide::Server : TRuleSide::Any;
}

// The From cell: a list of the three sides while edited.
class TSideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Offers the three sides, each item carrying its TRuleSide as int data, the same form the cell
    // keeps under Qt::UserRole.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(Parent); // the view owns its editor
        for (const TRuleSide side : {TRuleSide::Any, TRuleSide::Client, TRuleSide::Server})
            box->addItem(SideText(side), static_cast<int>(side));
        return box;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override
    {
        auto* box = static_cast<QComboBox*>(Editor);
        // Selects the combo entry whose data equals the side stored in the cell; if no entry
        // matches, findData gives -1 and no entry is chosen.
        box->setCurrentIndex(box->findData(Index.data(Qt::UserRole)));
    }
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override
    {
        const auto side = static_cast<TRuleSide>(static_cast<QComboBox*>(Editor)->currentData().toInt());
        // Both roles are set: UserRole is what Rules() reads back, and DisplayRole is the text the
        // table shows.
        Model->setData(Index, static_cast<int>(side), Qt::UserRole);
        Model->setData(Index, SideText(side), Qt::DisplayRole);
    }
};

QSettings Settings()
{
    // Each call opens the same organization and application store, so the short-lived objects of
    // the Load and Save functions all read and write one per-user store.
    return QSettings(QStringLiteral("Lantern"), QStringLiteral("lantern"));
}

// Settings hold text as UTF-8 on disk; the rules are code page 932 bytes inside.
QString Stored(const std::string& Text)
{
    return ToQString(Text);
}

} // namespace

TReplyRules LoadRulesSettings()
{
    QSettings settings = Settings();
    TReplyRules rules;
    rules.Greeting = FromQString(settings.value(QStringLiteral("rules/greeting")).toString());
    // beginReadArray returns the stored size, which is 0 when no list was ever saved, so the loop
    // then adds no rule.
    const int count = settings.beginReadArray(QStringLiteral("rules/list"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        // Absent keys fall back: no "starttls" reads as false, and no "from" reads as an empty
        // string, which SideOfKey turns into Any.
        rules.Rules.push_back({FromQString(settings.value(QStringLiteral("pattern")).toString()),
                               FromQString(settings.value(QStringLiteral("reply")).toString()),
                               settings.value(QStringLiteral("starttls"), false).toBool(),
                               SideOfKey(settings.value(QStringLiteral("from")).toString())});
    }
    settings.endArray();
    return rules;
}

void SaveRulesSettings(const TReplyRules& Rules)
{
    QSettings settings = Settings();
    // The whole "rules" group is removed first, so keys from a longer earlier list, and flags a
    // rule no longer has, do not survive into this one.
    settings.remove(QStringLiteral("rules"));
    settings.setValue(QStringLiteral("rules/greeting"), Stored(Rules.Greeting));
    settings.beginWriteArray(QStringLiteral("rules/list"), static_cast<int>(Rules.Rules.size()));
    for (int i = 0; i < static_cast<int>(Rules.Rules.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("pattern"), Stored(Rules.Rules[static_cast<std::size_t>(i)].Pattern));
        settings.setValue(QStringLiteral("reply"), Stored(Rules.Rules[static_cast<std::size_t>(i)].Reply));
        // Only true and non-Any values are written; their absence is what the loader reads as
        // false and Any.
        if (Rules.Rules[static_cast<std::size_t>(i)].StartTls)
            settings.setValue(QStringLiteral("starttls"), true);
        if (Rules.Rules[static_cast<std::size_t>(i)].From != TRuleSide::Any)
            settings.setValue(QStringLiteral("from"), QLatin1String(SideKey(Rules.Rules[static_cast<std::size_t>(i)].From)));
    }
    settings.endArray();
}

bool LoadKeepHalfClosedSetting()
{
    return Settings().value(QStringLiteral("options/keepHalfClosed"), false).toBool();
}

void SaveKeepHalfClosedSetting(bool Keep)
{
    Settings().setValue(QStringLiteral("options/keepHalfClosed"), Keep);
}

bool LoadLfEndsLineSetting()
{
    // Any stored value other than "lf", or none at all, means CR LF alone ends a line.
    return Settings().value(QStringLiteral("options/lineEnd"), QStringLiteral("crlf")).toString() == QStringLiteral("lf");
}

void SaveLfEndsLineSetting(bool Lf)
{
    Settings().setValue(QStringLiteral("options/lineEnd"), Lf ? QStringLiteral("lf") : QStringLiteral("crlf"));
}

TRulesDialog::TRulesDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("RulesDialog"));
    setWindowTitle(tr("Auto-replies"));
    resize(560, 360);

    auto* greetingLabel = new QLabel(tr("&Greeting sent to every new connection (empty: none):"), this);
    EditGreeting = new QLineEdit(this);
    EditGreeting->setObjectName(QStringLiteral("EditGreeting"));
    greetingLabel->setBuddy(EditGreeting);

    auto* rulesLabel = new QLabel(
        tr("&Rules, tried in order; the first whose pattern matches a line answers it.\n"
           "In a reply \\1 to \\9 stand for the pattern's groups, \\r\\n for a line break."),
        this);
    TableRules = new QTableWidget(0, ColumnCount, this);
    TableRules->setObjectName(QStringLiteral("TableRules"));
    TableRules->setHorizontalHeaderLabels({tr("Pattern"), tr("Reply"), tr("Then STARTTLS"), tr("Lines of")});
    // Every column stretches to share the width, then the check and From columns are sized to
    // their contents.
    TableRules->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TableRules->horizontalHeader()->setSectionResizeMode(ColumnStartTls, QHeaderView::ResizeToContents);
    TableRules->horizontalHeaderItem(ColumnStartTls)->setToolTip(tr("then starttls: TLS begins right after the reply"));
    TableRules->horizontalHeader()->setSectionResizeMode(ColumnFrom, QHeaderView::ResizeToContents);
    TableRules->horizontalHeaderItem(ColumnFrom)->setToolTip(
        tr("Whose lines the rule answers. Relaying, a rule for the server's lines sends its reply to the client in place of "
           "the line; one for the client's keeps the line from the server."));
    // The delegate gets the table as its QObject parent, so it lives as long as the table.
    TableRules->setItemDelegateForColumn(ColumnFrom, new TSideDelegate(TableRules));
    TableRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableRules->setSelectionMode(QAbstractItemView::SingleSelection);
    rulesLabel->setBuddy(TableRules);

    ButtonAdd = new QPushButton(tr("&Add"), this);
    ButtonRemove = new QPushButton(tr("Re&move"), this);
    ButtonUp = new QPushButton(tr("&Up"), this);
    ButtonDown = new QPushButton(tr("&Down"), this);
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {ButtonAdd, ButtonRemove, ButtonUp, ButtonDown})
        side->addWidget(button);
    side->addStretch();
    auto* table = new QHBoxLayout;
    table->addWidget(TableRules, 1);
    table->addLayout(side);

    CheckKeepHalfClosed = new QCheckBox(tr("&Keep clients that have finished sending (half-closed), for replies"), this);
    CheckKeepHalfClosed->setObjectName(QStringLiteral("CheckKeepHalfClosed"));
    CheckLfEndsLine = new QCheckBox(tr("A bare &LF also ends a client's line (line end lf; off: CR LF only)"), this);
    CheckLfEndsLine->setObjectName(QStringLiteral("CheckLfEndsLine"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TRulesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TRulesDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(greetingLabel);
    layout->addWidget(EditGreeting);
    layout->addWidget(rulesLabel);
    layout->addLayout(table, 1);
    layout->addWidget(CheckKeepHalfClosed);
    layout->addWidget(CheckLfEndsLine);
    layout->addWidget(buttons);

    // A new empty row gets the current cell, and its pattern cell opens for typing at once.
    connect(ButtonAdd, &QPushButton::clicked, this, [this] {
        AddRow({});
        TableRules->setCurrentCell(TableRules->rowCount() - 1, 0);
        TableRules->editItem(TableRules->item(TableRules->rowCount() - 1, 0));
    });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] {
        // With no row selected, currentRow is -1 and nothing is removed.
        if (TableRules->currentRow() >= 0)
            TableRules->removeRow(TableRules->currentRow());
    });
    connect(ButtonUp, &QPushButton::clicked, this, [this] { MoveRow(-1); });
    connect(ButtonDown, &QPushButton::clicked, this, [this] { MoveRow(1); });
}

void TRulesDialog::AddRow(const TReplyRule& Rule)
{
    // Appends at the end and always sets items for all four columns, though Rules() also copes
    // with a missing one.
    const int row = TableRules->rowCount();
    TableRules->insertRow(row);
    // The table owns its items.
    TableRules->setItem(row, ColumnPattern, new QTableWidgetItem(ToQString(Rule.Pattern)));
    TableRules->setItem(row, ColumnReply, new QTableWidgetItem(ToQString(Rule.Reply)));
    auto* startTls = new QTableWidgetItem;
    // The check cell has no Qt::ItemIsEditable flag, so it is toggled as a check box rather than
    // edited as text.
    startTls->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    startTls->setCheckState(Rule.StartTls ? Qt::Checked : Qt::Unchecked);
    TableRules->setItem(row, ColumnStartTls, startTls);
    auto* from = new QTableWidgetItem(SideText(Rule.From));
    from->setData(Qt::UserRole, static_cast<int>(Rule.From));
    TableRules->setItem(row, ColumnFrom, from);
}

void TRulesDialog::MoveRow(int Step)
{
    const int row = TableRules->currentRow();
    const int target = row + Step;
    // Example: with three rows, Up on row 0 gives target -1 and Down on row 2 gives target 3; both
    // return without change.
    if (row < 0 || target < 0 || target >= TableRules->rowCount())
        return;
    for (int column = 0; column < ColumnCount; ++column) {
        // takeItem detaches each item without deleting it, so the two rows swap their own items,
        // check state and side data included, and the table keeps owning both.
        QTableWidgetItem* moving = TableRules->takeItem(row, column);
        TableRules->setItem(row, column, TableRules->takeItem(target, column));
        TableRules->setItem(target, column, moving);
    }
    // The selection follows the moved row, so repeated Up or Down keep moving the same rule.
    TableRules->setCurrentCell(target, TableRules->currentColumn());
}

void TRulesDialog::SetRules(const TReplyRules& Rules)
{
    EditGreeting->setText(ToQString(Rules.Greeting));
    TableRules->setRowCount(0);
    for (const TReplyRule& rule : Rules.Rules)
        AddRow(rule);
}

TReplyRules TRulesDialog::Rules() const
{
    TReplyRules rules;
    rules.Greeting = FromQString(EditGreeting->text());
    // Missing items read as empty text, unchecked and Any, so a row lacking cells still yields a
    // rule, or is skipped when its pattern is missing.
    const auto text = [this](int row, int column) {
        const QTableWidgetItem* item = TableRules->item(row, column);
        return item ? FromQString(item->text()) : std::string();
    };
    const auto startsTls = [this](int row) {
        const QTableWidgetItem* item = TableRules->item(row, ColumnStartTls);
        return item != nullptr && item->checkState() == Qt::Checked;
    };
    const auto from = [this](int row) {
        const QTableWidgetItem* item = TableRules->item(row, ColumnFrom);
        return item != nullptr ? static_cast<TRuleSide>(item->data(Qt::UserRole).toInt()) : TRuleSide::Any;
    };
    for (int row = 0; row < TableRules->rowCount(); ++row)
        if (!text(row, ColumnPattern).empty())
            rules.Rules.push_back({text(row, ColumnPattern), text(row, ColumnReply), startsTls(row), from(row)});
    return rules;
}

void TRulesDialog::accept()
{
    // Every row is checked before anything changes, so a refused OK leaves the rules, options and
    // settings as they were.
    for (int row = 0; row < TableRules->rowCount(); ++row) {
        const QTableWidgetItem* item = TableRules->item(row, 0);
        const std::string pattern = item ? FromQString(item->text()) : std::string();
        // A row with an empty pattern is not checked, since Rules() leaves it out anyway.
        const std::string error = pattern.empty() ? std::string() : TReplyRules::PatternError(pattern);
        if (error.empty())
            continue;
        TableRules->setCurrentCell(row, 0);
        // The message numbers rows from 1, so the third row reads "Rule 3".
        Application->MessageBox(FromQString(tr("Rule %1: the pattern \"%2\" does not compile: %3")
                                                .arg(QString::number(row + 1), ToQString(pattern), ToQString(error))),
                                FromQString(windowTitle()), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const TReplyRules rules = Rules();
    // The rules are put in force first, then saved; the two options likewise set the
    // TLanternThread values first and then the settings.
    TReplyRules::SetCurrent(rules);
    SaveRulesSettings(rules);
    TLanternThread::KeepHalfClosed = CheckKeepHalfClosed->isChecked();
    SaveKeepHalfClosedSetting(CheckKeepHalfClosed->isChecked());
    TLanternThread::LfEndsLine = CheckLfEndsLine->isChecked();
    SaveLfEndsLineSetting(CheckLfEndsLine->isChecked());
    QDialog::accept();
}

void TRulesDialog::Edit(QWidget* Parent)
{
    TRulesDialog dialog(Parent);
    // The dialog starts from the values in force, not from the settings.
    dialog.SetRules(*TReplyRules::Current());
    dialog.CheckKeepHalfClosed->setChecked(TLanternThread::KeepHalfClosed);
    dialog.CheckLfEndsLine->setChecked(TLanternThread::LfEndsLine);
    // exec() runs it modally; whatever is accepted takes effect inside accept, so the result is
    // not read here.
    dialog.exec();
}

void TRulesDialog::Install(QWidget* Window)
{
    auto* action = new QAction(tr("Auto-replies..."), Window); // the window owns it
    action->setObjectName(QStringLiteral("ActionAutoReplies"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    action->setShortcutContext(Qt::WindowShortcut);
    // Edit runs inside RunGuarded, with this window as the dialog's parent.
    QObject::connect(action, &QAction::triggered, Window, [Window] { RunGuarded([Window] { Edit(Window); }); });
    Window->addAction(action);
    // ActionsContextMenu makes the window's context menu list its actions, this one among them.
    Window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace lantern
