/*
 * Turns a UnitRecord into a row of the units table and back. names() fixes the column order, and
 * values() and read() follow it by position, so a column added or moved must change in all three
 * together. A writer prepares insertStatement() and passes that query to insert() for each record;
 * a reader selects list() first and gives each row to read().
 */
#include "UnitColumns.h"

#include <QVariant>

namespace {
// Joins the changed parameters in one column, and read() splits them there again, so an entry must
// not hold a line break itself: it would come back as two.
const QChar changesSeparator = QLatin1Char('\n');
} // namespace

const QStringList& UnitColumns::names()
{
    static const QStringList columns { QStringLiteral("record_id"), QStringLiteral("station"), QStringLiteral("slot"),
        QStringLiteral("by_path"), QStringLiteral("usb_serial"), QStringLiteral("radio_id_before"),
        QStringLiteral("radio_id_after"), QStringLiteral("variant"), QStringLiteral("bootloader"),
        QStringLiteral("firmware_before"), QStringLiteral("firmware_after"), QStringLiteral("config_before"),
        QStringLiteral("config_after"), QStringLiteral("image_file"), QStringLiteral("image_size"),
        QStringLiteral("image_crc"), QStringLiteral("image_sha256"), QStringLiteral("profile_file"),
        QStringLiteral("profile_sha256"), QStringLiteral("changed_parameters"), QStringLiteral("read_back"),
        QStringLiteral("code"), QStringLiteral("message"), QStringLiteral("started"), QStringLiteral("ended"),
        QStringLiteral("ms_identify"), QStringLiteral("ms_jump"), QStringLiteral("ms_transfer"),
        QStringLiteral("ms_restart"), QStringLiteral("ms_configure"), QStringLiteral("ms_check"),
        QStringLiteral("operator"), QStringLiteral("work_order") };
    return columns;
}

QString UnitColumns::list()
{
    return names().join(QStringLiteral(", "));
}

QString UnitColumns::insertStatement()
{
    QStringList marks;
    for (int k = 0; k < names().size(); ++k)
        marks.append(QStringLiteral("?"));
    return QStringLiteral("INSERT INTO units(%1) VALUES (%2) ON CONFLICT (record_id) DO NOTHING")
        .arg(list(), marks.join(QStringLiteral(", ")));
}

// The text has the same width for each valid time of today and is in UTC, so texts compare in time
// order and the first ten characters are the day; YieldSummary needs both. An invalid time gives a
// null string.
QString UnitColumns::timeText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QVariantList UnitColumns::values(const UnitRecord& r)
{
    return { r.recordId, r.station, r.slot, r.byPath, r.usbSerial, r.radioIdBefore, r.radioIdAfter, r.variant,
        r.bootloaderVersion, r.firmwareVersion, r.firmwareVersionAfter, r.configVersion, r.configVersionAfter,
        r.imageFile, r.imageSize, r.imageCrc, r.imageSha256, r.profileFile, r.profileSha256,
        r.changedParameters.join(changesSeparator), r.readBack, r.code, r.message, timeText(r.start), timeText(r.end),
        r.msIdentify, r.msJump, r.msTransfer, r.msRestart, r.msConfigure, r.msCheck, r.operatorName, r.workOrder };
}

UnitRecord UnitColumns::read(const QSqlQuery& q)
{
    int k = 0;
    // Each call takes the next column, so the order of the statements below is the column order;
    // swapping two of them swaps fields without an error. NULL reads as an empty text or 0.
    const auto text = [&q, &k] { return q.value(k++).toString(); };
    const auto number = [&q, &k] { return q.value(k++).toLongLong(); };
    UnitRecord r;
    r.recordId = text();
    r.station = text();
    r.slot = text();
    r.byPath = text();
    r.usbSerial = text();
    r.radioIdBefore = text();
    r.radioIdAfter = text();
    r.variant = text();
    r.bootloaderVersion = text();
    r.firmwareVersion = text();
    r.firmwareVersionAfter = text();
    r.configVersion = text();
    r.configVersionAfter = text();
    r.imageFile = text();
    r.imageSize = number();
    r.imageCrc = text();
    r.imageSha256 = text();
    r.profileFile = text();
    r.profileSha256 = text();
    const QString changes = text();
    // Splitting an empty text would give a list with one empty entry.
    r.changedParameters = changes.isEmpty() ? QStringList() : changes.split(changesSeparator);
    r.readBack = text();
    r.code = int(number());
    r.message = text();
    r.start = QDateTime::fromString(text(), Qt::ISODateWithMs);
    r.end = QDateTime::fromString(text(), Qt::ISODateWithMs);
    r.msIdentify = number();
    r.msJump = number();
    r.msTransfer = number();
    r.msRestart = number();
    r.msConfigure = number();
    r.msCheck = number();
    r.operatorName = text();
    r.workOrder = text();
    return r;
}

// True also when the record id was there already and nothing was stored, so the result alone does
// not tell a new record from one sent again.
bool UnitColumns::insert(QSqlQuery& query, const UnitRecord& record)
{
    const QVariantList bound = values(record);
    for (int k = 0; k < bound.size(); ++k)
        query.bindValue(k, bound.at(k));
    return query.exec();
}
