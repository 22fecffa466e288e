#ifndef RECORDOPTIONS_H
#define RECORDOPTIONS_H

#include "RecordTarget.h"
#include "UnitRecord.h"

#include <QString>

class CliOutput;
class SubcommandParser;
class TALU_Configurator;

// The options that say where the unit records go and what each one carries besides the
// unit: --db, --no-db, --station-name, --operator, --order.
class RecordOptions {
public:
    static const QString dbOption;

    // --db alone, for the commands that read records.
    static void addDatabaseOption(SubcommandParser& parser);
    // All of them, for the commands that handle modules.
    static void add(SubcommandParser& parser);
    // From --db and --no-db: by default the SQLite file in the user's data folder. False
    // with the usage error.
    static bool target(const SubcommandParser& parser, RecordTarget* target, QString* error);
    // The same from --db alone.
    static bool databaseTarget(const SubcommandParser& parser, RecordTarget* target, QString* error);
    // What every record of the run starts with: the station, the operator, the work order.
    static UnitRecord recordTemplate(const SubcommandParser& parser);
    // A new record of the module on port, started now.
    static UnitRecord begin(const UnitRecord& recordTemplate, const QString& port);
    // The versions and the radio identifier the configurator read last: before or after.
    static void takeModule(UnitRecord* record, const TALU_Configurator& configurator, bool after);
    // The same without the configuration's version, for a read that did not ask it.
    static void takeIdentity(UnitRecord* record, const TALU_Configurator& configurator, bool after);
    // Ends the record with the outcome and stores it.
    static void finish(const RecordTarget& target, UnitRecord record, int code, const QString& message);
    // Stores one finished record; a record stored nowhere is said on stderr.
    static void store(const RecordTarget& target, const UnitRecord& record);
};

#endif // RECORDOPTIONS_H
