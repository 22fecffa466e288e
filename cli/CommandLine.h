#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QStringList>

// tqnctl's entry: picks the subcommand and hands it the rest of the arguments.
class CommandLine {
public:
    // arguments as the application received them, program name first; returns the exit code.
    static int run(const QStringList& arguments);

private:
    static int dispatch(const QStringList& arguments);
    static QString helpText();
};

#endif // COMMANDLINE_H
