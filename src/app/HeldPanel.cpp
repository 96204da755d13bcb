/*
 * Builds the held-lines panel and keeps its list widget and lines_ in step: each held line has one
 * list row at the same index. Take and RemoveSide therefore remove both together, and the list's
 * current row doubles as an index into lines_. Add decodes a notice's batch into lines numbered
 * from its FirstId and appends a row for each. The buttons and a double-click turn the selected
 * line, or else the oldest, into an OnAction call. ShowCount refreshes the label and the buttons
 * after every change.
 */
#include "app/HeldPanel.h"

#include "app/DisplayFormat.h"
#include "toolkit/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace lantern {

namespace {

// Longest row of the list, in characters: a held line may be long, its row need not be.
constexpr std::size_t RowWidth = 512;

} // namespace

std::string HeldLineText(const THeldPanel::TLine& Line)
{
    std::string text;
    // A width of SIZE_MAX means the builder never cuts, so the one row it hands over carries the
    // whole line.
    FormatRows(TDisplayMode::Escaped, Line.Text, SIZE_MAX, [&](std::string_view Row) { text += Row; });
    return text;
}

THeldPanel::THeldPanel(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("PanelHeld"));
    LabelHeld = new QLabel(this);
    LabelHeld->setObjectName(QStringLiteral("LabelHeld"));
    ListHeld = new QListWidget(this);
    ListHeld->setObjectName(QStringLiteral("ListHeld"));
    ButtonRelease = new QPushButton(tr("Release (&R)"), this);
    ButtonEdit = new QPushButton(tr("Edit and release (&E)..."), this);
    ButtonDrop = new QPushButton(tr("Drop (&D)"), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtonRelease);
    buttons->addWidget(ButtonEdit);
    buttons->addWidget(ButtonDrop);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(ListHeld, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(LabelHeld);
    layout->addLayout(row, 1);
    connect(ButtonRelease, &QPushButton::clicked, this, [this] { Act(TReleaseRequest::TAction::Release); });
    connect(ButtonEdit, &QPushButton::clicked, this, [this] { Act(TReleaseRequest::TAction::Edit); });
    connect(ButtonDrop, &QPushButton::clicked, this, [this] { Act(TReleaseRequest::TAction::Drop); });
    connect(ListHeld, &QListWidget::itemDoubleClicked, this, [this] { Act(TReleaseRequest::TAction::Edit); });
    ShowCount();
}

bool THeldPanel::Add(const THeldNotice& Notice)
{
    const std::optional<std::vector<TLineBatch::TLine>> lines = TLineBatch::Decode(Notice.Batch);
    // A batch that does not decode leaves both the list and lines_ unchanged.
    if (!lines)
        return false;
    std::uint64_t id = Notice.FirstId;
    for (const TLineBatch::TLine& line : *lines) {
        // Ids run on from FirstId: a notice with FirstId 7 and three lines gives 7, 8 and 9.
        lines_.push_back({Notice.Side, id++, std::string(line.Text), line.LineEnd});
        // The list row is cut to RowWidth bytes; lines_ keeps the full text for release and edit.
        std::string row = std::string(1, static_cast<char>(Notice.Side)) + ">" + HeldLineText(lines_.back());
        if (row.size() > RowWidth)
            row.resize(RowWidth);
        ListHeld->addItem(QString::fromUtf8(row.data(), static_cast<qsizetype>(row.size())));
    }
    ShowCount();
    return true;
}

THeldPanel::TLine THeldPanel::Take(std::size_t Index)
{
    // at() throws std::out_of_range for a bad Index before anything is changed.
    TLine line = std::move(lines_.at(Index));
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(Index));
    // takeItem removes the item without deleting it; the unique_ptr deletes it at the end of the
    // scope.
    const std::unique_ptr<QListWidgetItem> gone(ListHeld->takeItem(static_cast<int>(Index))); // the list hands it over
    ShowCount();
    return line;
}

void THeldPanel::RemoveSide(THoldSide Side)
{
    // Walks backwards so that erasing at i shifts none of the indices still to visit, and list
    // rows stay matched to lines_.
    for (std::size_t i = lines_.size(); i-- > 0;)
        if (lines_[i].Side == Side) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            const std::unique_ptr<QListWidgetItem> gone(ListHeld->takeItem(static_cast<int>(i)));
        }
    ShowCount();
}

void THeldPanel::Clear()
{
    lines_.clear();
    ListHeld->clear();
    // Clear also forgets which sides are on hold, so the label drops its HOLD part.
    holdingClient_ = holdingServer_ = false;
    ShowCount();
}

std::size_t THeldPanel::Count(THoldSide Side) const
{
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const TLine& Line) { return Line.Side == Side; }));
}

void THeldPanel::SetHolding(bool Client, bool Server)
{
    holdingClient_ = Client;
    holdingServer_ = Server;
    ShowCount();
}

int THeldPanel::Current() const
{
    const int row = ListHeld->currentRow();
    if (row >= 0 && row < static_cast<int>(lines_.size()))
        return row;
    // Without a valid selection, the oldest line (index 0) is acted on.
    return lines_.empty() ? -1 : 0;
}

void THeldPanel::ShowCount()
{
    QString holding;
    if (holdingClient_ && holdingServer_)
        holding = tr("HOLD: both sides wait for you.");
    else if (holdingClient_)
        holding = tr("HOLD: the client's lines wait for you.");
    else if (holdingServer_)
        holding = tr("HOLD: the server's lines wait for you.");
    // When no side holds, %1 is empty and trimmed removes the leading space it leaves.
    LabelHeld->setText(tr("%1 Held: %2 of the client's lines (C>), %3 of the server's (U>).")
                           .arg(holding)
                           .arg(Count(THoldSide::Client))
                           .arg(Count(THoldSide::Server))
                           .trimmed());
    const bool any = !lines_.empty();
    ButtonRelease->setEnabled(any);
    ButtonEdit->setEnabled(any);
    ButtonDrop->setEnabled(any);
}

void THeldPanel::Act(TReleaseRequest::TAction Action)
{
    const int index = Current();
    // With no OnAction set, or nothing held, a click does nothing.
    if (index >= 0 && OnAction)
        OnAction(static_cast<std::size_t>(index), Action);
}

} // namespace lantern
