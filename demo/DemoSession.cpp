#include "DemoSession.h"

#include "FirmwareImage.h"
#include "FirmwareKeyStore.h"
#include "PortSelection.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSettings>

const char* const DemoSession::variantName = "TQN_Pro_NA";

namespace {

QByteArray randomBytes(int count, QRandomGenerator* generator)
{
    QByteArray bytes(count, Qt::Uninitialized);
    generator->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

DemoSession::DemoSession()
    : directory(QDir::tempPath() + QStringLiteral("/tqn-demo-XXXXXX"))
{ }

DemoSession::~DemoSession()
{
    emulator.stop();
    if (!previousCurrentPath.isEmpty())
        QDir::setCurrent(previousCurrentPath);
}

bool DemoSession::start(QString* error)
{
    if (!directory.isValid()) {
        *error = QStringLiteral("Cannot create a temporary folder: %1").arg(directory.errorString());
        return false;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.filePath(QStringLiteral("settings")));

    const QByteArray hexKey = randomBytes(16, QRandomGenerator::system()).toHex().toUpper();
    if (!FirmwareKeyStore().setKey(QString::fromLatin1(variantName), hexKey)) {
        *error = QStringLiteral("Cannot store the demo firmware key.");
        return false;
    }
    if (!writeFirmware(hexKey, error))
        return false;

    emulator.setVariantKey(hexKey);
    emulator.setLineTiming(true);
    emulator.setRebootAfterUpdate(true);
    if (!emulator.start()) {
        *error = QStringLiteral("Cannot start the emulated module: %1").arg(emulator.errorString());
        return false;
    }
    previousCurrentPath = QDir::currentPath();
    QDir::setCurrent(directory.path());
    return true;
}

bool DemoSession::writeFirmware(const QByteArray& hexKey, QString* error)
{
    return FirmwareImage::write(firmwarePath(), randomBytes(firmwareSize, QRandomGenerator::global()), hexKey, error);
}

QStringList DemoSession::portNames() const
{
    return QStringList { emulator.portName() } + PortSelection::systemPortNames();
}

QString DemoSession::firmwarePath() const
{
    return directory.filePath(QStringLiteral("%1_demo.enc").arg(QLatin1String(variantName)));
}
