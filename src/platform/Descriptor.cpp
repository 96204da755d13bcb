#include "platform/Descriptor.h"

#include <unistd.h>

namespace lantern {

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept
{
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TDescriptor::Reset()
{
    if (fd_ >= 0)
        ::close(fd_); // closed even when interrupted: never retried on Linux
    fd_ = -1;
}

int TDescriptor::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

} // namespace lantern
