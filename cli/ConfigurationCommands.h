#ifndef CONFIGURATIONCOMMANDS_H
#define CONFIGURATIONCOMMANDS_H

#include "CliOutput.h"
#include "ConfiguratorSession.h"

#include "RecordTarget.h"
#include "UnitRecord.h"
#include <QList>
#include <QPair>

#include <QStringList>

class SubcommandParser;

// read, write and preset: the window's configuration sequences, from a command line.
class ConfigurationCommands {
public:
    static int read(const QStringList& arguments, CliOutput& out);
    static int write(const QStringList& arguments, CliOutput& out);
    static int preset(const QStringList& arguments, CliOutput& out);
    // The editable parameters' options as "--power and --baud" (lastSeparator " and ").
    static QString parameterOptions(const char* lastSeparator, const char* separator = ", ");
    // "[--power N] [--baud N]", for the top-level help.
    static QString parameterUsage();
    static bool setsParameter(const SubcommandParser& parser);
    static bool allowsOddValues(const SubcommandParser& parser);

private:
    using Changes = ConfiguratorSession::Changes;

    static int writeChanges(const QString& command, const QString& port, const Changes& changes,
        const RecordTarget& records, const UnitRecord& recordTemplate, CliOutput& out);
    static int finish(const QString& command, int code, const ConfiguratorSession& session, CliOutput& out);
    // A parameter's option value, refused unless it is a decimal 32-bit number.
    static bool takeChange(
        const SubcommandParser& parser, const parameter_s& parameter, Changes* changes, QString* error);
};

#endif // CONFIGURATIONCOMMANDS_H
