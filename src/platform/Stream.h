#pragma once
// Byte streams: the abstract TStream, an in-memory stream, a stream over a text and a file
// stream. Sizes and positions are 64-bit, so files beyond 2 GiB work.
#include <cstdint>
#include <string>

namespace lantern {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Return the number of bytes transferred; 0 from Read at the end of the data.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position; a position before the start raises EStreamError.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t GetSize();
    virtual void SetSize(int64_t size) = 0;

    // Raise EStreamError unless exactly count bytes are transferred.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBuffer(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
    // Copies count bytes from source's current position; count 0 copies the whole source
    // from its start. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// Bytes held in memory; Memory() stays valid until the size changes.
class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    char* Memory() { return data_.data(); }
    const char* Memory() const { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& target) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

protected:
    std::string data_;
    int64_t position_ = 0;
};

// A stream over a text; writing overwrites from the position and extends the text.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(std::string data = {}) { data_ = std::move(data); }

    const std::string& DataString() const { return data_; }
    // Up to count bytes from the position.
    std::string ReadString(int64_t count);
    void WriteString(const std::string& text) { Write(text.data(), static_cast<int64_t>(text.size())); }
};

// Open modes: one access mode or-ed with one sharing mode. fmCreate creates or truncates
// the file and opens it for reading and writing.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,
    // Sharing is advisory (flock): fmShareCompat, fmShareExclusive and fmShareDenyRead take
    // an exclusive lock, fmShareDenyWrite and fmShareDenyNone a shared one. An open whose
    // lock conflicts with a lock another open holds fails; the file is left untouched.
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
};

class TFileStream : public TStream {
public:
    // fileName is CP932. Failures raise EFOpenError (or EFCreateError for fmCreate) naming
    // the file and the reason.
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;

    const std::string& FileName() const { return fileName_; }
    // The open descriptor, for calls such as sendfile; the stream keeps owning it.
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

// The whole file as its bytes, zero bytes included, read to its end even when it grows
// meanwhile. Failures raise what TFileStream raises.
std::string ReadFileText(const std::string& fileName, unsigned mode = fmOpenRead | fmShareDenyWrite);

} // namespace lantern
