/*
 * Connects the socket to the host and port; does nothing when already connected, and rejects
 * non-blocking clients.
 */
#include "platform/ClientSocket.h"

#include "platform/Exception.h"

namespace lantern {

void TClientSocket::Open()
{
    if (Active())
        return;
    if (clientType_ != ctBlocking)
        throw ESocketError("only the blocking client type is supported");
    socket_.Connect(host_, port_, connectTimeout_);
}

} // namespace lantern
