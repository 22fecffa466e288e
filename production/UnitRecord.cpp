/*
 * Turns one unit's record into a report row, either as texts in a fixed order for CSV or as a JSON
 * object. toJson builds on fieldNames and values, pairing them by position, so these two lists
 * must stay in step.
 */
#include "UnitRecord.h"

#include "ModuleRecord.h"

#include <QJsonArray>

namespace {
const QString changesSeparator = QStringLiteral("; ");
} // namespace

void UnitRecord::takeUpdate(const moduleRecord_s& update)
{
    variant = update.variant;
    bootloaderVersion = update.bootloaderVersion;
    // An update that learnt no version must not erase one the module reported earlier.
    if (!update.firmwareVersion.isEmpty())
        firmwareVersion = update.firmwareVersion;
    if (!update.configVersion.isEmpty())
        configVersion = update.configVersion;
    imageSize = update.imageSize;
    imageCrc = update.imageCrc;
    code = update.code;
    message = update.message;
}

QStringList UnitRecord::fieldNames()
{
    // The order here is the column order. A name added without its value at the same place in
    // values puts later values under the wrong names.
    return { QStringLiteral("slot"), QStringLiteral("byPath"), QStringLiteral("usbSerial"), QStringLiteral("start"),
        QStringLiteral("end"), QStringLiteral("durationSeconds"), QStringLiteral("variant"),
        QStringLiteral("bootloaderVersion"), QStringLiteral("firmwareVersion"), QStringLiteral("configVersion"),
        QStringLiteral("imageFile"), QStringLiteral("imageSize"), QStringLiteral("imageCrc"), QStringLiteral("code"),
        QStringLiteral("message"), QStringLiteral("firmwareVersionAfter"), QStringLiteral("configVersionAfter"),
        QStringLiteral("profileFile"), QStringLiteral("changedParameters"), QStringLiteral("readBack") };
}

QStringList UnitRecord::values() const
{
    // A record without a valid start or end counts as 0. From start to end 12345 ms apart gives
    // 12.345 seconds.
    const double seconds = start.isValid() && end.isValid() ? start.msecsTo(end) / 1000.0 : 0.0;
    return { slot, byPath, usbSerial, start.toString(Qt::ISODateWithMs), end.toString(Qt::ISODateWithMs),
        QString::number(seconds, 'f', 3), variant, bootloaderVersion, firmwareVersion, configVersion, imageFile,
        QString::number(imageSize), imageCrc, QString::number(code), message, firmwareVersionAfter, configVersionAfter,
        profileFile, changedParameters.join(changesSeparator), readBack };
}

QJsonObject UnitRecord::toJson() const
{
    const QStringList names = fieldNames();
    const QStringList texts = values();
    QJsonObject object;
    // All go in as text first; inserting again under the same key below replaces the text.
    for (int k = 0; k < names.size(); ++k)
        object.insert(names.at(k), texts.at(k));
    // Numbers as numbers, the changes as a list; the rest as text.
    object.insert(
        QStringLiteral("durationSeconds"), texts.at(names.indexOf(QStringLiteral("durationSeconds"))).toDouble());
    object.insert(QStringLiteral("imageSize"), imageSize);
    object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("changedParameters"), QJsonArray::fromStringList(changedParameters));
    return object;
}
