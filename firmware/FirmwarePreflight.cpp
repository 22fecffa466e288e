#include "FirmwarePreflight.h"

#include "TALU_Updater_Worker.h"
#include "UpdateStatusMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <iterator>

namespace {
FirmwarePreflight::Verdict refusal(int code)
{
    return { code, UpdateStatusMessage::forCode(code).text };
}
} // namespace

FirmwarePreflight::Verdict FirmwarePreflight::check(const QString& filePath)
{
    if (!fileUsable(filePath))
        return refusal(TALU_Updater_Worker::fileUnusable);

    // Only the variant table, its keys and the name rule are used; no port is opened.
    const TALU_Updater_Worker worker(QString(), filePath);
    QStringList allowed;
    for (int index = 0; index < int(std::size(worker.hardwareVariants)); ++index) {
        if (!worker.fileNameFitsVariant(index))
            continue;
        if (worker.hasVariantKey(index))
            return { 0, QString() };
        allowed.append(worker.hardwareVariants[index].name);
    }
    if (allowed.isEmpty())
        return refusal(TALU_Updater_Worker::fileForOtherVariant);
    return { TALU_Updater_Worker::fileUnusable,
        QStringLiteral("No firmware key is stored for %1.  Set it with: tqnctl keys set %2 --from-file FILE")
            .arg(allowed.join(QStringLiteral(" or ")), allowed.join(QLatin1Char('|'))) };
}

bool FirmwarePreflight::fileUsable(const QString& filePath)
{
    const QFileInfo info(filePath);
    // isFile first: opening a pipe or a device could block.
    if (!info.exists() || !info.isFile() || !TALU_Updater_Worker::hasFirmwareSuffix(info))
        return false;
    const qint64 size = info.size();
    if (size <= 0 || size % TALU_Updater_Worker::wordBytes != 0 || size > TALU_Updater_Worker::largestFileBytes)
        return false;
    QFile file(filePath);
    return file.open(QIODevice::ReadOnly);
}
