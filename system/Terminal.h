#ifndef TERMINAL_H
#define TERMINAL_H

// What the command line needs to know of its terminal. TerminalPosix.cpp asks the system;
// TerminalQt.cpp, where there is no POSIX, assumes a plain stream of 80 columns.
class Terminal {
public:
    // Standard output is a terminal, so lines may be redrawn in place.
    static bool standardOutputIsTerminal();
    // The width of the terminal on standard output; 80 when it cannot be told.
    static int standardOutputColumns();
    // A reader that goes away (tqnctl update | head) must not end the process halfway through
    // an update: writes to it fail instead, and the output is simply lost.
    static void surviveClosedReader();
};

#endif // TERMINAL_H
