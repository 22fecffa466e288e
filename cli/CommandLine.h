#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QStringList>

class CliOutput;
class SubcommandParser;

// tqnctl's entry: picks the subcommand and hands it the rest of the arguments.
class CommandLine {
public:
    // arguments as the application received them, program name first; returns the exit code.
    static int run(const QStringList& arguments);
    // The parse step alone: picks the subcommand, reads and checks its options into parser and
    // gives what needs no module (help, a usage error, a refusal of the values). Opens no port
    // and no file. Returns -1 when the command would run, otherwise its exit code.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);

private:
    static int dispatch(const QStringList& arguments);
    static QString helpText();
};

#endif // COMMANDLINE_H
