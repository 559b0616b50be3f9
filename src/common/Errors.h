#pragma once

#include <stdexcept>
#include <string>

namespace zorvane {

// The few failures that may leave a handler and reach the general error box (window)
// or exit status 2 (command line). Everything expected is a return value instead.
class ZorvaneError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file or folder could not be read or written.
class IoError : public ZorvaneError
{
public:
    using ZorvaneError::ZorvaneError;
};

// The service answered with something that is not what the protocol allows.
class ReplyError : public ZorvaneError
{
public:
    using ZorvaneError::ZorvaneError;
};

// A command could not be sent as asked: a value would change the command's own structure.
class CommandError : public ZorvaneError
{
public:
    using ZorvaneError::ZorvaneError;
};

// A downloaded archive could not be read.
class ArchiveError : public ZorvaneError
{
public:
    using ZorvaneError::ZorvaneError;
};

// The user asked the program to stop (Ctrl-C, SIGTERM): raised at the next safe point, so that
// everything on the way out is taken back as for any other error.
class StopRequestedError : public ZorvaneError
{
public:
    StopRequestedError() : ZorvaneError("Stopped at the user's request") {}
};

// A system call that had to succeed failed. The message is the system's own text, after a
// leading text when one is given.
class SystemError : public ZorvaneError
{
public:
    SystemError(const std::string& leading, const std::string& systemText)
        : ZorvaneError(leading.empty() ? systemText : leading + "\r\nSystem giving message: " + systemText)
    {}
};

} // namespace zorvane
