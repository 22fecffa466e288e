/*
 * Gives a record its id and writes it out as matching lists of names and texts, or as a JSON
 * object. fieldNames() pairs with values() by position, and traceFieldNames() with traceValues();
 * the first pair ends with the second, so a new field needs its name and its value at the same
 * place. toJson() starts from these texts and then puts typed values over some of them.
 */
#include "UnitRecord.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUuid>

namespace {
const QString changesSeparator = QStringLiteral("; ");
// Part of traceFieldNames(), and looked up in addTraceJson() to tell which trace fields are
// numbers. The order must match the times in traceValues().
const QStringList phaseFields { QStringLiteral("msIdentify"), QStringLiteral("msJump"), QStringLiteral("msTransfer"),
    QStringLiteral("msRestart"), QStringLiteral("msConfigure"), QStringLiteral("msCheck") };
} // namespace

QString UnitRecord::sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Replaces the id the record had. The units table knows a repeated record by its id alone, so a
// record sent again must keep the one it has.
void UnitRecord::newRecordId()
{
    recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QStringList UnitRecord::fieldNames()
{
    return QStringList { QStringLiteral("slot"), QStringLiteral("byPath"), QStringLiteral("usbSerial"),
        QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("durationSeconds"), QStringLiteral("variant"),
        QStringLiteral("bootloaderVersion"), QStringLiteral("firmwareVersion"), QStringLiteral("configVersion"),
        QStringLiteral("imageFile"), QStringLiteral("imageSize"), QStringLiteral("imageCrc"), QStringLiteral("code"),
        QStringLiteral("message"), QStringLiteral("firmwareVersionAfter"), QStringLiteral("configVersionAfter"),
        QStringLiteral("profileFile"), QStringLiteral("changedParameters"), QStringLiteral("readBack") }
    + traceFieldNames();
}

QStringList UnitRecord::traceFieldNames()
{
    return QStringList { QStringLiteral("recordId"), QStringLiteral("station"), QStringLiteral("radioIdBefore"),
        QStringLiteral("radioIdAfter"), QStringLiteral("imageSha256"), QStringLiteral("profileSha256") }
    + phaseFields + QStringList { QStringLiteral("operator"), QStringLiteral("workOrder") };
}

QStringList UnitRecord::values() const
{
    // A missing start or end gives 0; 1500 ms between them is written as "1.500".
    const double seconds = start.isValid() && end.isValid() ? start.msecsTo(end) / 1000.0 : 0.0;
    return QStringList { slot, byPath, usbSerial, start.toString(Qt::ISODateWithMs), end.toString(Qt::ISODateWithMs),
        QString::number(seconds, 'f', 3), variant, bootloaderVersion, firmwareVersion, configVersion, imageFile,
        QString::number(imageSize), imageCrc, QString::number(code), message, firmwareVersionAfter, configVersionAfter,
        profileFile, changedParameters.join(changesSeparator), readBack }
    + traceValues();
}

QStringList UnitRecord::traceValues() const
{
    return { recordId, station, radioIdBefore, radioIdAfter, imageSha256, profileSha256, QString::number(msIdentify),
        QString::number(msJump), QString::number(msTransfer), QString::number(msRestart), QString::number(msConfigure),
        QString::number(msCheck), operatorName, workOrder };
}

QJsonObject UnitRecord::toJson() const
{
    const QStringList names = fieldNames();
    const QStringList texts = values();
    // Inserting a key again replaces its value, so the typed inserts must stay after the loop,
    // which writes the whole record as text.
    QJsonObject object;
    for (int k = 0; k < names.size(); ++k)
        object.insert(names.at(k), texts.at(k));
    // Numbers as numbers, the changes as a list; the rest as text.
    object.insert(
        QStringLiteral("durationSeconds"), texts.at(names.indexOf(QStringLiteral("durationSeconds"))).toDouble());
    object.insert(QStringLiteral("imageSize"), imageSize);
    object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("changedParameters"), QJsonArray::fromStringList(changedParameters));
    addTraceJson(&object);
    return object;
}

void UnitRecord::addTraceJson(QJsonObject* object) const
{
    const QStringList names = traceFieldNames();
    const QStringList texts = traceValues();
    for (int k = 0; k < names.size(); ++k) {
        // A phase time of "250" becomes the number 250, while ids and hashes stay text.
        if (phaseFields.contains(names.at(k)))
            object->insert(names.at(k), texts.at(k).toLongLong());
        else
            object->insert(names.at(k), texts.at(k));
    }
}
