#include "StandardStreams.h"

#include "CliOptions.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace StandardStreams
{
namespace
{
#if defined(_WIN32)
bool reopenIfClosed (FILE* stream, int fd, const char* mode)
{
    // A stream with no valid system handle behind it: the C runtime's own null device.
    if (_fileno (stream) >= 0 && _get_osfhandle (fd) != -1)
        return false;

    return std::freopen ("NUL", mode, stream) != nullptr;
}
#else
bool reopenIfClosed (int fd)
{
    if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
        return false;

    const int null = ::open ("/dev/null", O_RDWR);

    // The lowest free descriptor: this one, when those below it are open.
    if (null >= 0 && null != fd)
    {
        ::dup2 (null, fd);
        ::close (null);
    }

    return true;
}
#endif
} // namespace

Closed reopenClosed()
{
    Closed closed;
#if defined(_WIN32)
    closed.input = reopenIfClosed (stdin, 0, "r");
    closed.output = reopenIfClosed (stdout, 1, "w");
    closed.error = reopenIfClosed (stderr, 2, "w");
#else
    // In order: each reopened one takes its own number, being the lowest free.
    closed.input = reopenIfClosed (0);
    closed.output = reopenIfClosed (1);
    closed.error = reopenIfClosed (2);
#endif

    // A write before main (a runtime's, a static's) to a closed one left its
    // stream failed for good: open now, they start afresh.
    if (closed.output)
    {
        std::clearerr (stdout);
        std::cout.clear();
    }

    if (closed.error)
    {
        std::clearerr (stderr);
        std::cerr.clear();
        std::clog.clear();
    }

    return closed;
}

int settle (int code, const Closed& closed)
{
    if (! closed.output || code != CliExit::done)
        return code;

    if (! closed.error)
        std::cerr << "fennick-cli: standard output is closed: the result could not be written\n";

    return CliExit::outputFailed;
}
} // namespace StandardStreams
