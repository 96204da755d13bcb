/*
 * Table model of the connection overview. Each connection a window attaches to gets a numbered
 * row, and window_ maps each window index to the row it now shows, or -1. The event methods update
 * rows in place and widen the changed range through Touch, but views see nothing until Publish.
 * Publish emits one dataChanged for that range and inserts the rows added since, so views only
 * ever see the first published_ rows. Trim drops the oldest ended rows in batches and rebuilds
 * window_ by row number.
 */
#include "app/ConnectionTable.h"

#include "app/Conversation.h"
#include "app/ConnectionMessages.h"
#include "app/TransferProgress.h"
#include "toolkit/QtText.h"

#include <QDateTime>

#include <algorithm>

namespace lantern {

namespace {

// Time is milliseconds since the epoch, shown in local time down to the millisecond.
QString TimeText(std::int64_t Time)
{
    return QDateTime::fromMSecsSinceEpoch(Time).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// window_ has one entry per possible window index, each starting at -1, meaning the window shows
// no row.
TConnectionTable::TConnectionTable(QObject* Parent)
    : QAbstractTableModel(Parent), window_(static_cast<std::size_t>(MAX_CLIENT_FORMS), -1)
{
}

TConnectionTable::TRow* TConnectionTable::Current(int Window)
{
    // The result is null when the index is out of range or the window shows no row. The pointer
    // refers into rows_ and holds only until Trim replaces rows_.
    const int row = RowOfWindow(Window);
    return row < 0 ? nullptr : &rows_[static_cast<std::size_t>(row)];
}

int TConnectionTable::RowOfWindow(int Window) const
{
    if (Window < 0 || Window >= static_cast<int>(window_.size()))
        return -1;
    return static_cast<int>(window_[static_cast<std::size_t>(Window)]);
}

void TConnectionTable::Touch(std::size_t Index)
{
    // changedFrom_ at SIZE_MAX and changedTo_ at 0 mean nothing has changed; Publish resets them
    // to that after each pass.
    if (Index >= published_)
        return; // a new row is shown whole when it is published
    changedFrom_ = std::min(changedFrom_, Index);
    changedTo_ = std::max(changedTo_, Index);
}

std::uint64_t TConnectionTable::Attached(int Window, const std::string& Address, int Port, const std::string& Host)
{
    // An out-of-range window gets no row and 0 back. Any earlier row of the window stays in the
    // table, and only window_ moves to the new row.
    if (Window < 0 || Window >= static_cast<int>(window_.size()))
        return 0;
    TRow row;
    row.Number = next_++;
    row.Window = Window;
    row.Address = Address;
    row.Port = Port;
    row.Host = Host;
    row.Since = row.LastActivity = TConversation::Now();
    rows_.push_back(std::move(row));
    window_[static_cast<std::size_t>(Window)] = static_cast<std::int64_t>(rows_.size() - 1);
    const std::uint64_t number = rows_.back().Number;
    Trim(); // whether the overview is open or not
    return number;
}

void TConnectionTable::LineIn(int Window, std::size_t Bytes)
{
    if (TRow* row = Current(Window)) {
        row->BytesIn += Bytes;
        ++row->LinesIn;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::Sent(int Window, std::size_t Bytes)
{
    // Sends reported after the row has ended are ignored, so the counts stop at the close.
    if (TRow* row = Current(Window); row && row->State != TState::Ended) {
        row->BytesOut += Bytes;
        ++row->LinesOut;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::Receiving(int Window, bool On)
{
    if (TRow* row = Current(Window); row && row->State != TState::Ended) {
        row->State = On ? TState::Receiving : TState::Attached;
        // Switching reception on or off clears the transfer figures, so no stale percentage shows
        // until progress arrives.
        row->TransferPercent = -1;
        row->TransferDone = -1;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::Transfer(int Window, const TTransferProgress* Progress)
{
    TRow* row = Current(Window);
    if (row == nullptr || row->State == TState::Ended)
        return;
    // A null Progress means the transfer is over and the row goes back to Attached; otherwise the
    // progress's direction picks the state.
    row->State = Progress == nullptr ? TState::Attached : Progress->IsSend() ? TState::Sending : TState::Receiving;
    row->TransferPercent = Progress == nullptr ? -1 : Progress->Percent();
    row->TransferDone = Progress == nullptr ? -1 : Progress->Done;
    row->LastActivity = TConversation::Now();
    Touch(static_cast<std::size_t>(RowOfWindow(Window)));
}

void TConnectionTable::Tls(int Window, bool Agreed, const std::string& Outcome)
{
    if (TRow* row = Current(Window)) {
        row->Tls = Outcome;
        row->TlsFailed = !Agreed;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::Server(int Window, bool Reached, const std::string& State)
{
    if (TRow* row = Current(Window)) {
        row->Server = State;
        row->ServerFailed = !Reached;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::FromServer(int Window, std::size_t Bytes)
{
    if (TRow* row = Current(Window)) {
        row->BytesFromServer += Bytes;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::ToServer(int Window, std::size_t Bytes)
{
    if (TRow* row = Current(Window)) {
        row->BytesToServer += Bytes;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::Held(int Window, std::size_t Lines, bool Holding)
{
    // Only the hold figures change here; LastActivity is left as it was.
    if (TRow* row = Current(Window)) {
        row->Held = Lines;
        row->Holding = Holding;
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

void TConnectionTable::Ended(int Window)
{
    if (TRow* row = Current(Window)) {
        row->State = TState::Ended;
        row->LastActivity = TConversation::Now();
        Touch(static_cast<std::size_t>(RowOfWindow(Window)));
    }
}

TConnectionTable::TState TConnectionTable::StateOf(const TRow& Row) const
{
    // The handshake state is never stored. An attached row reports it while Now minus Since is
    // below HandshakeMs, so the state changes with time alone.
    if (Row.State == TState::Attached && TConversation::Now() - Row.Since < HandshakeMs)
        return TState::Handshake;
    return Row.State;
}

void TConnectionTable::Trim()
{
    // The oldest ended rows go once there are too many, a batch at a time (each cut costs the
    // views a pass over their rows); live rows stay, however old.
    if (rows_.size() <= MaxRows + TrimBatch)
        return;
    // Each window's row is remembered by number, because the row indices in window_ shift once
    // rows are cut.
    std::vector<std::uint64_t> numbers(window_.size(), 0); // the row each window shows, by number
    for (std::size_t w = 0; w < window_.size(); ++w)
        if (window_[w] >= 0)
            numbers[w] = rows_[static_cast<std::size_t>(window_[w])].Number;
    // The excess is measured against MaxRows, not MaxRows plus TrimBatch. With MaxRows + TrimBatch
    // + 1 rows, up to TrimBatch + 1 ended rows go in one cut.
    std::size_t excess = rows_.size() - MaxRows;
    bool shownGo = false;
    std::deque<TRow> kept;
    std::size_t keptPublished = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Rows are scanned oldest first, and only ended rows are dropped, so the cut may leave
        // more than MaxRows when many rows are live.
        if (excess > 0 && rows_[i].State == TState::Ended) {
            --excess;
            // Only dropping a row the views already show needs a model reset; rows not yet
            // published can go silently.
            shownGo = shownGo || i < published_;
            continue;
        }
        // Published rows form a prefix and order is kept, so the kept published rows are again a
        // prefix of the new rows_.
        keptPublished += i < published_;
        kept.push_back(std::move(rows_[i]));
    }
    // The reset must begin before rows_ is replaced, so that views stop reading the old rows
    // first.
    if (shownGo)
        beginResetModel();
    rows_ = std::move(kept);
    published_ = keptPublished;
    changedFrom_ = published_ > 0 ? 0 : SIZE_MAX; // show every row again once
    changedTo_ = published_ > 0 ? published_ - 1 : 0;
    for (std::size_t w = 0; w < window_.size(); ++w) {
        if (window_[w] < 0)
            continue;
        // Rows are appended with rising numbers and Trim keeps their order, so rows_ stays sorted
        // by Number and a binary search finds each window's row. A window whose row was dropped is
        // set to -1.
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), numbers[w],
                                         [](const TRow& Row, std::uint64_t Number) { return Row.Number < Number; });
        window_[w] = at != rows_.end() && at->Number == numbers[w] ? at - rows_.begin() : -1;
    }
    if (shownGo)
        endResetModel();
}

void TConnectionTable::Publish()
{
    const std::int64_t now = TConversation::Now();
    // handshakeDue_ holds the latest time at which a published row leaves its handshake, or 0 when
    // none is pending.
    if (handshakeDue_ != 0 && now >= handshakeDue_) {
        // Rows leave their handshake with no event: show them all again once.
        handshakeDue_ = 0;
        if (published_ > 0) {
            changedFrom_ = 0;
            changedTo_ = published_ - 1;
        }
    }
    if (changedFrom_ != SIZE_MAX && changedFrom_ < published_) {
        // The end of the range is clamped to the published rows, and this runs before the
        // insertion, so it covers old rows only.
        emit dataChanged(index(static_cast<int>(changedFrom_), 0),
                         index(static_cast<int>(std::min(changedTo_, published_ - 1)), ColumnCount - 1));
    }
    changedFrom_ = SIZE_MAX;
    changedTo_ = 0;
    if (rows_.size() > published_) {
        // All rows added since the last Publish are inserted in one step, and published_ is moved
        // inside the begin/end pair.
        beginInsertRows(QModelIndex(), static_cast<int>(published_), static_cast<int>(rows_.size()) - 1);
        published_ = rows_.size();
        endInsertRows();
    }
    // The scan goes newest first and stops at the first row past its handshake, since rows are
    // appended as they attach. A refresh is then due when the last young row comes of age.
    for (std::size_t i = published_; i-- > 0;) {
        if (rows_[i].Since + HandshakeMs <= now)
            break;
        handshakeDue_ = std::max(handshakeDue_, rows_[i].Since + HandshakeMs);
    }
}

int TConnectionTable::rowCount(const QModelIndex& Parent) const
{
    // Views see only published rows; rows added later stay hidden until the next Publish.
    return Parent.isValid() ? 0 : static_cast<int>(published_);
}

int TConnectionTable::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

// Any other state, which is Ended, falls to the last caption.
QString TConnectionTable::StateText(TState State)
{
    switch (State) {
    case TState::Handshake:
        return tr("ﾊﾝﾄﾞｼｪｲｸ");
    case TState::Attached:
        return tr("接続中");
    case TState::Receiving:
        return tr("ﾌｧｲﾙ受信中");
    case TState::Sending:
        return tr("ﾌｧｲﾙ送信中");
    default:
        return tr("終了");
    }
}

QString TConnectionTable::StateTextOf(const TRow& Row) const
{
    const TState state = StateOf(Row);
    QString text = StateText(state);
    // The state's text gets the percent when the total is known, otherwise the byte count so far,
    // as in a receive text followed by 42%.
    if ((state == TState::Sending || state == TState::Receiving) && Row.TransferDone >= 0) {
        text += QLatin1Char(' ');
        text += Row.TransferPercent >= 0 ? QString::number(Row.TransferPercent) + QLatin1Char('%')
                                         : QString::fromStdString(FormatByteCount(Row.TransferDone));
    }
    return text;
}

QVariant TConnectionTable::data(const QModelIndex& Index, int Role) const
{
    // Rows past published_ exist in rows_ but are not reported, in step with rowCount.
    if (!Index.isValid() || Index.row() >= static_cast<int>(published_))
        return QVariant();
    const TRow& row = rows_[static_cast<std::size_t>(Index.row())];
    if (Role == Qt::TextAlignmentRole) {
        const int column = Index.column();
        // Counts and numbers are right-aligned and text is left-aligned.
        const bool number = column == ColumnNumber || column == ColumnWindow || column == ColumnPort
            || (column >= ColumnBytesIn && column <= ColumnLinesOut) || column == ColumnFromServer || column == ColumnToServer;
        return QVariant::fromValue(Qt::Alignment(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    }
    // SortRole gives raw values, so state and time columns sort by value rather than by their
    // shown text.
    if (Role != Qt::DisplayRole && Role != SortRole)
        return QVariant();
    const bool sort = Role == SortRole;
    switch (Index.column()) {
    case ColumnNumber:
        return QVariant::fromValue<qulonglong>(row.Number);
    case ColumnWindow:
        // The window is shown one-based.
        return row.Window + 1;
    case ColumnAddress:
        return ToQString(row.Address);
    case ColumnPort:
        return row.Port;
    case ColumnHost:
        return ToQString(row.Host);
    case ColumnState:
        return sort ? QVariant(static_cast<int>(StateOf(row))) : QVariant(StateTextOf(row));
    case ColumnTls:
        return row.TlsFailed ? tr("failed: %1").arg(QString::fromStdString(row.Tls)) : QString::fromStdString(row.Tls);
    case ColumnSince:
        return sort ? QVariant::fromValue<qlonglong>(row.Since) : QVariant(TimeText(row.Since));
    case ColumnBytesIn:
        return QVariant::fromValue<qulonglong>(row.BytesIn);
    case ColumnLinesIn:
        return QVariant::fromValue<qulonglong>(row.LinesIn);
    case ColumnBytesOut:
        return QVariant::fromValue<qulonglong>(row.BytesOut);
    case ColumnLinesOut:
        return QVariant::fromValue<qulonglong>(row.LinesOut);
    case ColumnLastActivity:
        return sort ? QVariant::fromValue<qlonglong>(row.LastActivity) : QVariant(TimeText(row.LastActivity));
    case ColumnServer:
        return row.ServerFailed ? tr("failed: %1").arg(QString::fromStdString(row.Server)) : QString::fromStdString(row.Server);
    case ColumnFromServer:
        // These byte columns stay blank, not 0, for a connection with no server state.
        return row.Server.empty() ? QVariant() : QVariant::fromValue<qulonglong>(row.BytesFromServer);
    case ColumnToServer:
        return row.Server.empty() ? QVariant() : QVariant::fromValue<qulonglong>(row.BytesToServer);
    case ColumnHeld:
        if (sort)
            return QVariant::fromValue<qulonglong>(row.Held + (row.Holding ? 1u : 0u));
        if (!row.Holding && row.Held == 0)
            return QString();
        return row.Holding ? tr("HOLD %1").arg(row.Held) : QString::number(row.Held);
    default:
        return QVariant();
    }
}

QVariant TConnectionTable::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    // The captions must stay in column order with one per column; QT_TR_NOOP marks them for
    // translation, and tr translates them at lookup.
    static const char* const captions[ColumnCount] = {
        QT_TR_NOOP("番号"),     QT_TR_NOOP("窓"),     QT_TR_NOOP("ｱﾄﾞﾚｽ"),    QT_TR_NOOP("ﾎﾟｰﾄ"),
        QT_TR_NOOP("ﾎｽﾄ名"),    QT_TR_NOOP("状態"),   QT_TR_NOOP("TLS"),      QT_TR_NOOP("接続時刻"), QT_TR_NOOP("受信ﾊﾞｲﾄ"),
        QT_TR_NOOP("受信行"),   QT_TR_NOOP("送信ﾊﾞｲﾄ"), QT_TR_NOOP("送信行"), QT_TR_NOOP("最終活動"),
        QT_TR_NOOP("Server"),   QT_TR_NOOP("From server"), QT_TR_NOOP("To server"), QT_TR_NOOP("Held"),
    };
    return Section >= 0 && Section < ColumnCount ? tr(captions[Section]) : QVariant();
}

} // namespace lantern
