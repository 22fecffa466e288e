#include "Terminal.h"

bool Terminal::standardOutputIsTerminal()
{
    return false;
}

int Terminal::standardOutputColumns()
{
    return 80;
}

void Terminal::surviveClosedReader() { }
