#pragma once
// Every connection of this run, for the overview window: its window, peer, state, when it
// began, what went each way and when anything last happened. The main window notes events
// as they happen, which costs a few counters each; the model shows them to its views only
// when Publish is called (the overview does, a few times a second, while it is shown), so a
// flood of lines costs no signals and no repaints per line.
//
// Ended connections stay listed, up to about MaxRows rows in all; beyond that the oldest ended
// ones go, a batch at a time; live ones stay. Window thread only.
#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace lantern {

struct TTransferProgress;

class TConnectionTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        ColumnNumber, ColumnWindow, ColumnAddress, ColumnPort, ColumnHost, ColumnState, ColumnTls, ColumnSince,
        ColumnBytesIn, ColumnLinesIn, ColumnBytesOut, ColumnLinesOut, ColumnLastActivity,
        ColumnServer, ColumnFromServer, ColumnToServer, ColumnHeld, ColumnCount
    };
    enum class TState { Handshake, Attached, Receiving, Sending, Ended };
    // Rows are sorted by this role: numbers as numbers, times as times.
    static constexpr int SortRole = Qt::UserRole;
    static constexpr std::size_t MaxRows = 16384;
    static constexpr std::size_t TrimBatch = 1024;
    // How long a new connection stays in its handshake (the thread's pause before it reads).
    static constexpr std::int64_t HandshakeMs = 550;

    struct TRow {
        std::uint64_t Number = 0; // 1 for the first connection of the run
        int Window = -1;          // the window's index; shown from 1, as the window shows it
        std::string Address;      // code page 932, as the connection request carries it
        int Port = 0;
        std::string Host;
        TState State = TState::Attached;
        std::int64_t Since = 0;   // milliseconds since the epoch
        std::uint64_t BytesIn = 0, LinesIn = 0, BytesOut = 0, LinesOut = 0;
        std::int64_t LastActivity = 0;
        // Of a file transfer under way: whole percent done (-1: total not known), bytes done.
        int TransferPercent = -1;
        std::int64_t TransferDone = -1; // -1: no progress heard yet
        // What the TLS handshake agreed ("TLSv1.3 TLS_AES_256_GCM_SHA384 sni=x"), or why it
        // failed (TlsFailed); empty for a plain connection. UTF-8.
        std::string Tls;
        bool TlsFailed = false;
        // Relaying: the server and how its side stands ("127.0.0.1:110", or the ERR note's
        // reason, ServerFailed), what went each way, and the lines a hold keeps back.
        std::string Server;
        bool ServerFailed = false;
        std::uint64_t BytesFromServer = 0, BytesToServer = 0;
        std::size_t Held = 0;
        bool Holding = false;
    };

    explicit TConnectionTable(QObject* Parent = nullptr);

    // Events, by window index (0 to 4095). Attached gives the connection's number.
    std::uint64_t Attached(int Window, const std::string& Address, int Port, const std::string& Host);
    void LineIn(int Window, std::size_t Bytes);
    void Sent(int Window, std::size_t Bytes);
    void Receiving(int Window, bool On);
    // A file send or receive under way (Progress), or over (null).
    void Transfer(int Window, const TTransferProgress* Progress);
    void Tls(int Window, bool Agreed, const std::string& Outcome);
    void Server(int Window, bool Reached, const std::string& State);
    void FromServer(int Window, std::size_t Bytes);
    void ToServer(int Window, std::size_t Bytes);
    void Held(int Window, std::size_t Lines, bool Holding);
    void Ended(int Window);

    // Hands what changed since the last call to the views: new rows, changed rows, rows gone.
    void Publish();

    // All rows, published or not, oldest first.
    std::size_t Count() const { return rows_.size(); }
    const TRow& Row(std::size_t Index) const { return rows_[Index]; }
    // The state shown now (a new connection is in its handshake for HandshakeMs).
    TState StateOf(const TRow& Row) const;
    // The row of the connection a window shows now or showed last; -1 if none.
    int RowOfWindow(int Window) const;
    static QString StateText(TState State);
    // The state with how far a transfer has got: "ﾌｧｲﾙ送信中 45%".
    QString StateTextOf(const TRow& Row) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    TRow* Current(int Window);
    // Keeps at most MaxRows rows, dropping the oldest ended ones.
    void Trim();
    void Touch(std::size_t Index);

    std::deque<TRow> rows_;
    std::size_t published_ = 0;        // rows the views know of (the first ones)
    std::vector<std::int64_t> window_; // per window: the row it shows or showed last, or -1
    std::uint64_t next_ = 1;
    std::size_t changedFrom_ = SIZE_MAX, changedTo_ = 0; // published rows changed since Publish
    std::int64_t handshakeDue_ = 0; // a row leaves its handshake by then: show it again
};

} // namespace lantern
