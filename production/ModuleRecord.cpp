/*
 * Collects what one module's update learned and puts it out as report text, as JSON and as fields
 * of a unit's record. takeUpdate() draws on the finished worker. values() and toJson() rely on the
 * order of fieldNames(), so a new field has to go into fieldNames() and values() at the same
 * place.
 */
#include "ModuleRecord.h"

#include "TALU_Updater_Worker.h"
#include "UnitRecord.h"

// Goes by the start of the status text, so the two wordings have to stay the same.
bool moduleRecord_s::tellsBootloaderVersion(const QString& statusText)
{
    return statusText.startsWith(QLatin1String("Bootloader version: "));
}

void moduleRecord_s::takeUpdate(const TALU_Updater_Worker& worker, bool bootloaderVersionRead)
{
    // An index outside the table means no identified hardware, and the name stays as it was.
    if (worker.variantIndex >= 0 && worker.variantIndex < KnownVariants::count)
        variant = worker.hardwareVariants[worker.variantIndex].name;
    if (bootloaderVersionRead) {
        const VersionNumber& version = worker.bootloaderVersion;
        bootloaderVersion = QString::asprintf("V.%d.%d.%d", version.major, version.minor, version.patch);
    }
    // Without decoded bytes the CRC stays empty. It is padded to eight digits: 0x1A2B is written
    // 0x00001A2B.
    if (!worker.decryptedBytes.isEmpty())
        imageCrc = QString::asprintf("0x%08X", unsigned(worker.firmwareCRC));
}

QStringList moduleRecord_s::fieldNames()
{
    return { QStringLiteral("port"), QStringLiteral("start"), QStringLiteral("durationSeconds"),
        QStringLiteral("variant"), QStringLiteral("bootloaderVersion"), QStringLiteral("firmwareVersion"),
        QStringLiteral("configVersion"), QStringLiteral("imageSize"), QStringLiteral("imageCrc"),
        QStringLiteral("code"), QStringLiteral("message") };
}

QStringList moduleRecord_s::values() const
{
    // Milliseconds become seconds with three decimals: 12345 gives 12.345.
    return { port, start.toString(Qt::ISODateWithMs), QString::number(durationMs / 1000.0, 'f', 3), variant,
        bootloaderVersion, firmwareVersion, configVersion, QString::number(imageSize), imageCrc, QString::number(code),
        message };
}

QJsonObject moduleRecord_s::toJson() const
{
    const QStringList names = fieldNames();
    const QStringList texts = values();
    QJsonObject object;
    for (int k = 0; k < names.size(); ++k)
        object.insert(names.at(k), texts.at(k));
    // Numbers as numbers; the rest as text.
    object.insert(QStringLiteral("durationSeconds"), durationMs / 1000.0);
    // Inserting under a key already present replaces the text put there by the loop.
    object.insert(QStringLiteral("imageSize"), imageSize);
    object.insert(QStringLiteral("code"), code);
    return object;
}

void moduleRecord_s::fillUnit(UnitRecord* unit) const
{
    unit->variant = variant;
    unit->bootloaderVersion = bootloaderVersion;
    // A version not read here leaves the one the unit already has.
    if (!firmwareVersion.isEmpty())
        unit->firmwareVersion = firmwareVersion;
    if (!configVersion.isEmpty())
        unit->configVersion = configVersion;
    unit->imageSize = imageSize;
    unit->imageCrc = imageCrc;
    unit->code = code;
    unit->message = message;
    // Added to what the unit already carries, 300 and 200 making 500, while the jump and transfer
    // times replace theirs.
    unit->msIdentify += msIdentify;
    unit->msJump = msJump;
    unit->msTransfer = msTransfer;
}
