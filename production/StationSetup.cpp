/*
 * Loads and checks what the units of a station share, and turns port names into slot names.
 * prepare() runs the firmware and profile loaders as needed; each fills the common inputs and the
 * record template, or leaves an error text and a failure code. The two name functions use none of
 * that state.
 */
#include "StationSetup.h"

#include <QDir>
#include <QFileInfo>

#include "ConfigurationProfile.h"
#include "ExitCode.h"
#include "FirmwareFileCheck.h"
#include "PortDoctor.h"
#include "PortIdentity.h"

#include <QFile>
#include <QFileInfo>

bool StationSetup::prepare(
    const QString& firmwareFile, const QString& profileFile, const UnitRecord& recordTemplate, QString* error)
{
    // Must come first, because the loaders add file names and hashes to this copy and a later
    // assignment would wipe them.
    m_inputs.recordTemplate = recordTemplate;
    if (firmwareFile.isEmpty() && profileFile.isEmpty()) {
        m_failureCode = ExitCode::usage;
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Give a firmware file, a profile or both."));
        return false;
    }
    // The firmware goes first, and if it is refused the profile is not read at all.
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
        // devices and names grow in step, so an index into one fits the other; names must
        // therefore arrive empty. If the third port is another name for the first, earlier is 0
        // and the message quotes the first slot's name.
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
    // A name with a folder in it, or one that is there in the current folder, is a path as
    // typed; only a bare name found nowhere else is a device's.
    if (port.contains(QLatin1Char('/')) || QFileInfo::exists(port))
        return QDir::cleanPath(QDir::current().absoluteFilePath(port));
    return PortDoctor::devicePath(port);
}

bool StationSetup::loadFirmware(const QString& file, QString* error)
{
    // Judged once: the same check then serves every unit's update.
    auto check = std::make_shared<const FirmwareFileCheck>(file);
    // The check's code is stored even when all is well; the refusal text decides whether loading
    // goes on.
    m_failureCode = check->code();
    *error = check->refusal();
    if (!error->isEmpty())
        return false;
    // A file can pass the first check and still be refused as an image, and fileUnusable then
    // replaces the code stored above.
    const QString notAnImage = check->imageRefusal();
    if (!notAnImage.isEmpty()) {
        m_failureCode = ExitCode::fileUnusable;
        *error = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1  No module was touched.")).arg(notAnImage);
        return false;
    }
    m_inputs.file = check;
    m_inputs.recordTemplate.imageFile = QFileInfo(file).fileName();
    m_inputs.recordTemplate.imageSha256 = UnitRecord::sha256(check->fileBytes());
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
    m_inputs.recordTemplate.profileFile = QFileInfo(file).fileName();
    // The hash covers the file's raw bytes, so it is read a second time here. If it cannot be
    // opened, the template's hash stays as it was and loading still succeeds.
    QFile bytes(file);
    if (bytes.open(QIODevice::ReadOnly))
        m_inputs.recordTemplate.profileSha256 = UnitRecord::sha256(bytes.readAll());
    return true;
}
