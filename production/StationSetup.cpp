#include "StationSetup.h"

#include "ConfigurationProfile.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "PortDoctor.h"
#include "PortIdentity.h"

bool StationSetup::prepare(const QString& firmwareFile, const QString& profileFile, QString* error)
{
    if (firmwareFile.isEmpty() && profileFile.isEmpty()) {
        m_failureCode = ExitCode::usage;
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Give a firmware file, a profile or both."));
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
            *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 and %2 are the same port; each module once."))
                         .arg(names->at(earlier), slot);
            return false;
        }
        devices.append(device);
        names->append(slot);
    }
    return true;
}

QString StationSetup::slotName(const QString& port)
{
    return PortDoctor::devicePath(port);
}

bool StationSetup::loadFirmware(const QString& file, QString* error)
{
    // Judged once: the same check then serves every unit's update.
    auto check = std::make_shared<const FirmwareFileCheck>(file);
    m_failureCode = check->code();
    *error = check->refusal();
    if (!error->isEmpty())
        return false;
    const QString notAnImage = check->imageRefusal();
    if (!notAnImage.isEmpty()) {
        m_failureCode = ExitCode::fileUnusable;
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1  No module was touched.")).arg(notAnImage);
        return false;
    }
    m_inputs.file = check;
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
