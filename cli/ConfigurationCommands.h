#ifndef CONFIGURATIONCOMMANDS_H
#define CONFIGURATIONCOMMANDS_H

#include "CliOutput.h"

#include <QStringList>

class ConfiguratorSession;
class SubcommandParser;

// read, write and preset: the window's configuration sequences, from a command line.
class ConfigurationCommands {
public:
    static int read(const QStringList& arguments, CliOutput& out);
    static int write(const QStringList& arguments, CliOutput& out);
    static int preset(const QStringList& arguments, CliOutput& out);

private:
    static int finish(const QString& command, int code, const ConfiguratorSession& session, CliOutput& out);
    static int noPort(const QString& command, CliOutput& out);
    // A --power or --baud value, refused unless it is a decimal 32-bit number.
    static bool takeValue(const SubcommandParser& parser, const QString& option, quint32* value, QString* error);
};

#endif // CONFIGURATIONCOMMANDS_H
