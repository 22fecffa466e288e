#include "Terminal.h"

#include <csignal>

bool Terminal::standardOutputIsTerminal()
{
    return false;
}

int Terminal::standardOutputColumns()
{
    return 80;
}

void Terminal::surviveClosedReader()
{
    // Where there is such a signal at all.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
