#include "Terminal.h"

#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Narrower than this is no terminal a line can be drawn on.
constexpr int narrowestColumns = 20;
constexpr int defaultColumns = 80;
} // namespace

bool Terminal::standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

int Terminal::standardOutputColumns()
{
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > narrowestColumns)
        return size.ws_col;
    return defaultColumns;
}

void Terminal::surviveClosedReader()
{
    std::signal(SIGPIPE, SIG_IGN);
}
