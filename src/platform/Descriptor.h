#pragma once
// Owns one file descriptor (a socket, a pipe end) and closes it when it goes. Move-only.
namespace lantern {

class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int Descriptor) : fd_(Descriptor < 0 ? -1 : Descriptor) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TDescriptor& operator=(TDescriptor&& other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    // -1 when there is none.
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor now.
    void Reset();
    // Hands the descriptor to a caller that closes it.
    int Release();

private:
    int fd_ = -1;
};

} // namespace lantern
