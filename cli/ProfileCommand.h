#ifndef PROFILECOMMAND_H
#define PROFILECOMMAND_H

#include "CliOutput.h"
#include "RecordTarget.h"
#include "UnitRecord.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

class ConfigurationProfile;
class SubcommandParser;
class TALU_Configurator;

// read --save and write --from: one module's configuration given to others.
class ProfileCommand {
public:
    static const QString saveOption;
    static const QString fromOption;

    static void addSaveOption(SubcommandParser& parser);
    static void addWriteOptions(SubcommandParser& parser);
    // Options that only make sense with --from; empty when none is given.
    static QString optionNeedingProfile(const SubcommandParser& parser);
    // After a successful read (commands 8, 7 and 3): writes the profile file.
    static bool save(const TALU_Configurator& configurator, const QString& path, QString* error);
    // write --from's usage errors, from the options alone: -1 when it may run.
    static int check(const SubcommandParser& parser, CliOutput& out);
    static int write(const SubcommandParser& parser, const RecordTarget& records, CliOutput& out);

private:
    struct Outcome {
        int code = 0;
        QString message;
        QJsonArray changes;
        bool written = false;
        UnitRecord record;
    };
    struct Options {
        bool dryRun = false;
        bool withRadioId = false;
        bool force = false;
        UnitRecord recordTemplate;
    };
    static Outcome writeModule(
        const QString& port, const ConfigurationProfile& profile, const Options& options, CliOutput& out);
    static QString summary(int written, int alreadyAsProfile, int modules);
    static void report(const QString& port, const QString& text, CliOutput& out);
};

#endif // PROFILECOMMAND_H
