#include "StationSetup.h"

#include <QDir>
#include <QFileInfo>

#include "ConfigurationProfile.h"
#include "ExitCode.h"
#include "FileProblems.h"
#include "FirmwareImageCheck.h"
#include "PortDoctor.h"
#include "PortIdentity.h"
#include "SharedFirmwareFile.h"
#include "UpdateStatusMessage.h"

bool StationSetup::prepare(const QString& firmwareFile, const QString& profileFile, QString* error)
{
    if (firmwareFile.isEmpty() && profileFile.isEmpty()) {
        m_failureCode = ExitCode::usage;
        *error = QStringLiteral("Give a firmware file, a profile or both.");
        return false;
    }
    if (!firmwareFile.isEmpty() && !loadFirmware(firmwareFile, error))
        return false;
    return profileFile.isEmpty() || loadProfile(profileFile, error);
}

bool StationSetup::slotsFor(const QStringList& ports, QStringList* names, QString* error)
{
    QStringList devices;
    for (const QString& port : ports) {
        const QString slot = slotName(port);
        const QString device = PortIdentity::device(slot);
        const int earlier = devices.indexOf(device);
        if (earlier >= 0) {
            *error = QStringLiteral("%1 and %2 are the same port; each module once.").arg(names->at(earlier), slot);
            return false;
        }
        devices.append(device);
        names->append(slot);
    }
    return true;
}

QString StationSetup::slotName(const QString& port)
{
    // A name with a folder in it, or one that is there in the current folder, is a path as
    // typed; only a bare name found nowhere else is a device's.
    if (port.contains(QLatin1Char('/')) || QFileInfo::exists(port))
        return QDir::cleanPath(QDir::current().absoluteFilePath(port));
    return PortDoctor::devicePath(port);
}

bool StationSetup::loadFirmware(const QString& file, QString* error)
{
    *error = FileProblems::updateRefusal(file, &m_failureCode);
    if (!error->isEmpty())
        return false;
    const QString notAnImage = FirmwareImageCheck::checkFile(file).message();
    if (!notAnImage.isEmpty()) {
        m_failureCode = ExitCode::fileUnusable;
        *error = notAnImage + QStringLiteral("  No module was touched.");
        return false;
    }
    auto shared = std::make_shared<SharedFirmwareFile>(file);
    if (!shared->load()) {
        m_failureCode = ExitCode::fileUnusable;
        *error = UpdateStatusMessage::forCode(ExitCode::fileUnusable).text;
        return false;
    }
    m_inputs.file = shared;
    return true;
}

bool StationSetup::loadProfile(const QString& file, QString* error)
{
    auto profile = std::make_shared<ConfigurationProfile>();
    m_failureCode = ConfigurationProfile::load(file, profile.get(), error);
    if (m_failureCode != ExitCode::success)
        return false;
    m_inputs.profile = profile;
    m_inputs.profileFile = file;
    return true;
}
