#pragma once
// The exception family the library raises and catches. Every error the components report
// as an exception derives from Exception and carries a readable message.
#include <functional>
#include <stdexcept>
#include <string>

namespace lantern {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that is not a number, a date that does not exist.
class EConvertError : public Exception { using Exception::Exception; };
// An index outside a list.
class EListError : public Exception { using Exception::Exception; };
// Stream reads and writes that fail.
class EStreamError : public Exception { using Exception::Exception; };
// A file that cannot be opened or created; the message names the file and the reason.
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
// Socket failures: listen, connect, read and write. ErrorCode is the system's error number
// behind the failure (errno), 0 when there is none, so that a caller can tell causes apart.
class ESocketError : public Exception {
public:
    explicit ESocketError(const std::string& message, int errorCode = 0) : Exception(message), errorCode_(errorCode) {}
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};
// The silent exception: caught like any other, never shown to the user.
class EAbort : public Exception { using Exception::Exception; };

// How an exception that ends a piece of work is shown to the user. The window toolkit
// installs a message box here; without one the message goes to standard error.
using ExceptionDisplay = std::function<void(const std::string& message)>;
void SetExceptionDisplay(ExceptionDisplay display);
// Shows the message through the installed display; EAbort is never shown.
void ShowException(const std::exception& error);

} // namespace lantern
