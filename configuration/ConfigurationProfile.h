#ifndef CONFIGURATIONPROFILE_H
#define CONFIGURATIONPROFILE_H

#include "ParameterIndex.h"
#include "TALU_Configurator.h"

#include <QByteArray>
#include <QString>

// One parameter as a profile names it.
struct profileParameter_s {
    const char* key; // the name in the profile file
    unsigned int index; // the configurator's parameter index
    bool perUnit; // the radio identifier: written only when asked for, to one unit
};

// A module's configuration saved to a file: its firmware version, configuration version
// and parameters by name, so that other modules can be given the same configuration.
class ConfigurationProfile {
public:
    static constexpr int parameterCount = int(ParameterIndex::count);
    static const profileParameter_s parameters[parameterCount];

    static ConfigurationProfile fromConfigurator(const TALU_Configurator& configurator);
    QByteArray toJson() const;
    // The whole profile or nothing: false with error naming the first field at fault.
    static bool parse(const QByteArray& text, ConfigurationProfile* profile, QString* error);
    // The profile file at path, read by the file rules and parsed, before any module is touched:
    // 0, or the exit code (66 cannot be read, 65 refused) with the message for the user.
    static int load(const QString& path, ConfigurationProfile* profile, QString* message);
    QString versionText() const;
    // Made on the same major.minor firmware version as the module runs.
    bool fitsVersion(const TALU_Configurator& configurator) const;

    quint16 versionMajor = 0;
    quint16 versionMinor = 0;
    quint16 versionPatch = 0;
    quint32 versionBuild = 0;
    quint32 configVersion = 0;
    quint32 values[TALU_Configurator::PARAM_COUNT] = {};
};

#endif // CONFIGURATIONPROFILE_H
