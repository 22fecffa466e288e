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
    // Each command's parse step (arguments into parser, checked; -1 to run) and its run step.
    static int parseRead(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int read(const SubcommandParser& parser, CliOutput& out);
    static int parseWrite(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int write(const SubcommandParser& parser, CliOutput& out);
    static int parsePreset(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int preset(const SubcommandParser& parser, CliOutput& out);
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
    // The parameter options' values; false with the usage error at the first that is no number.
    static bool changesFrom(const SubcommandParser& parser, Changes* changes, QString* error);
    // A parameter's option value, refused unless it is a decimal 32-bit number.
    static bool takeChange(
        const SubcommandParser& parser, const parameter_s& parameter, Changes* changes, QString* error);
};

#endif // CONFIGURATIONCOMMANDS_H
