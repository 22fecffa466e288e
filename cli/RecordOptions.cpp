/*
 * Registers the record options, turns them into a RecordTarget and a template UnitRecord, and
 * carries one module's record from start to storage. begin copies the template and stamps the port
 * and start time, takeModule or takeIdentity copies what the configurator holds into the before or
 * after fields, and finish adds the outcome and passes the record to store. Nothing is written to
 * the database until store runs, so a record that never reaches it leaves no row.
 */
#include "RecordOptions.h"

#include "CliOutput.h"
#include "ConfigText.h"
#include "ParameterIndex.h"
#include "PortIdentity.h"
#include "RecordStore.h"
#include "SubcommandParser.h"

#include <QSysInfo>

namespace {
const QString noDbOption = QStringLiteral("no-db");
const QString stationNameOption = QStringLiteral("station-name");
const QString operatorOption = QStringLiteral("operator");
const QString orderOption = QStringLiteral("order");
} // namespace

const QString RecordOptions::dbOption = QStringLiteral("db");

void RecordOptions::addDatabaseOption(SubcommandParser& parser)
{
    parser.addOption({ dbOption,
        QStringLiteral("The unit records: an SQLite FILE, or postgresql://user@host/dbname (the password from "
                       "~/.pgpass or PGPASSFILE). Default: %1.")
            .arg(RecordTarget::defaultFile()),
        QStringLiteral("FILE|URL") });
}

void RecordOptions::add(SubcommandParser& parser)
{
    addDatabaseOption(parser);
    parser.addOption({ noDbOption, QStringLiteral("Record nothing in a database.") });
    parser.addOption({ stationNameOption, QStringLiteral("The station's name in the records (default: the host name)."),
        QStringLiteral("NAME") });
    parser.addOption({ operatorOption, QStringLiteral("The operator, for the records."), QStringLiteral("NAME") });
    parser.addOption({ orderOption, QStringLiteral("The work order, for the records."), QStringLiteral("ORDER") });
}

bool RecordOptions::target(const SubcommandParser& parser, RecordTarget* target, QString* error)
{
    // The conflict is tested first; otherwise --no-db would silently win over a --db given beside
    // it.
    if (parser.isSet(noDbOption) && parser.isSet(dbOption)) {
        *error = QStringLiteral("give either --db or --no-db, not both.");
        return false;
    }
    if (parser.isSet(noDbOption)) {
        *target = RecordTarget::none();
        return true;
    }
    return databaseTarget(parser, target, error);
}

bool RecordOptions::databaseTarget(const SubcommandParser& parser, RecordTarget* target, QString* error)
{
    // An option given with an empty value is refused here, while an absent one goes on to
    // RecordTarget::parse, which handles the default.
    if (parser.isSet(dbOption) && parser.value(dbOption).isEmpty()) {
        *error = QStringLiteral("--db needs a file or a postgresql:// URL.");
        return false;
    }
    return RecordTarget::parse(parser.value(dbOption), target, error);
}

UnitRecord RecordOptions::recordTemplate(const SubcommandParser& parser)
{
    UnitRecord record;
    // isSet decides, not emptiness: an explicitly empty --station-name stays empty and does not
    // fall back to the host name.
    record.station = parser.isSet(stationNameOption) ? parser.value(stationNameOption) : QSysInfo::machineHostName();
    record.operatorName = parser.value(operatorOption);
    record.workOrder = parser.value(orderOption);
    return record;
}

void RecordOptions::store(const RecordTarget& target, const UnitRecord& record)
{
    if (target.kind == RecordTarget::Kind::None)
        return;
    RecordStore store(target);
    QString error;
    // A failure to open or write ends as a line on stderr. store returns nothing, so the code and
    // message already given for the module do not change.
    if (!store.open(&error)) {
        CliOutput::writeTo(stderr, QStringLiteral("tqnctl: %1\n").arg(error));
        return;
    }
    if (!store.write(record, QString()))
        CliOutput::writeTo(stderr, QStringLiteral("tqnctl: the record was not stored: %1.\n").arg(store.lastError()));
}

UnitRecord RecordOptions::begin(const UnitRecord& recordTemplate, const QString& port)
{
    UnitRecord record = recordTemplate;
    // The template is copied for each module, so the copy needs an identifier of its own.
    record.newRecordId();
    record.slot = port;
    record.byPath = PortIdentity::byPath(port);
    record.usbSerial = PortIdentity::usbSerial(port);
    record.start = QDateTime::currentDateTimeUtc();
    return record;
}

void RecordOptions::takeModule(UnitRecord* record, const TALU_Configurator& configurator, bool after)
{
    takeIdentity(record, configurator, after);
    (after ? record->configVersionAfter : record->configVersion) = QString::number(configurator.configVersion);
}

void RecordOptions::takeIdentity(UnitRecord* record, const TALU_Configurator& configurator, bool after)
{
    const QString version = ConfigText::firmwareVersion(
        configurator.versionMajor, configurator.versionMinor, configurator.versionPatch, configurator.versionBuild);
    // The identifier is split over two parameters, high and low part. Both must have been read
    // into the configurator before this call, or the record takes whatever values they held.
    const QString radioId = ConfigText::radioId(
        configurator.params[ParameterIndex::radioIdHigh].value, configurator.params[ParameterIndex::radioIdLow].value);
    (after ? record->firmwareVersionAfter : record->firmwareVersion) = version;
    (after ? record->radioIdAfter : record->radioIdBefore) = radioId;
}

// The record comes by value: code, message and end time are set on the copy that is stored, and
// the caller's record stays as it was.
void RecordOptions::finish(const RecordTarget& target, UnitRecord record, int code, const QString& message)
{
    record.code = code;
    record.message = message;
    record.end = QDateTime::currentDateTimeUtc();
    store(target, record);
}
