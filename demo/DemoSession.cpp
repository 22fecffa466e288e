/*
 * Runs a demonstration against an emulated module, with its settings, firmware file and port link
 * placed under one temporary folder. A start stores a new key, writes firmware made with it, and
 * only then plugs the module in, so both sides hold the same key. The first step that fails ends
 * the start with its reason in error.
 */
#include "DemoSession.h"

#include "FirmwareKeyStore.h"
#include "PortSelection.h"

#include <QDir>
#include <QSettings>

const char* const DemoSession::variantName = "TQN_Pro_NA";

DemoSession::DemoSession()
    : directory(QDir::tempPath() + QStringLiteral("/tqn-demo-XXXXXX"))
    , rig(1, directory.filePath(QStringLiteral("ttyTQN")))
{
    // The callback reads variantKey when it runs, not when it is registered here, so start() must
    // assign the key before it plugs the unit in.
    rig.setUnitSetup([this](int, int, ModuleEmulator& unit) {
        unit.setVariantKey(variantKey);
        unit.setLineTiming(true);
        unit.setRebootAfterUpdate(true);
    });
}

DemoSession::~DemoSession()
{
    unplug();
    foreign.stop();
    // Empty unless start() got to its end; otherwise the working directory moves back out of the
    // temporary folder before the members are destroyed.
    if (!previousCurrentPath.isEmpty())
        QDir::setCurrent(previousCurrentPath);
}

bool DemoSession::start(QString* error, bool foreignPort)
{
    if (!directory.isValid()) {
        *error = QStringLiteral("Cannot create a temporary folder: %1").arg(directory.errorString());
        return false;
    }
    // The new path applies only to QSettings objects created afterwards, so it is set before the
    // key store is constructed.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.filePath(QStringLiteral("settings")));

    const QByteArray hexKey = DemoFiles::newKey();
    QString whyNot;
    if (!FirmwareKeyStore().setKey(QString::fromLatin1(variantName), hexKey, &whyNot)) {
        *error = QStringLiteral("Cannot store the demo firmware key: %1.").arg(whyNot);
        return false;
    }
    if (!writeFirmware(hexKey, error))
        return false;

    variantKey = hexKey;
    if (!plug(error))
        return false;
    foreign.setSilent(true);
    if (foreignPort && !foreign.start()) {
        *error = QStringLiteral("Cannot start the foreign port: %1").arg(foreign.errorString());
        return false;
    }
    previousCurrentPath = QDir::currentPath();
    QDir::setCurrent(directory.path());
    return true;
}

bool DemoSession::writeFirmware(const QByteArray& hexKey, QString* error)
{
    return DemoFiles::writeFirmware(firmwarePath(), DemoFiles::newImage(firmwareSize), hexKey, error);
}

bool DemoSession::isPlugged() const
{
    return rig.isPlugged(demoSlot);
}

bool DemoSession::plug(QString* error)
{
    QString whyNot;
    if (rig.plug(demoSlot, &whyNot))
        return true;
    *error = QStringLiteral("Cannot start the emulated module: %1").arg(whyNot);
    return false;
}

void DemoSession::unplug()
{
    rig.unplug(demoSlot);
}

bool DemoSession::swap(QString* error)
{
    // If plugging in again fails, the slot stays unplugged and portNames() no longer lists the
    // module.
    unplug();
    return plug(error);
}

QStringList DemoSession::portNames() const
{
    QStringList names;
    if (isPlugged())
        names << rig.linkPath(demoSlot);
    if (foreign.isLineOpen())
        names << foreign.portName();
    return names + PortSelection::systemPortNames();
}

QString DemoSession::firmwarePath() const
{
    return directory.filePath(DemoFiles::firmwareFileName(QString::fromLatin1(variantName)));
}
