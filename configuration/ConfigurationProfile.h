#ifndef CONFIGURATIONPROFILE_H
#define CONFIGURATIONPROFILE_H

#include "ParameterTable.h"
#include "TALU_Configurator.h"

#include <QByteArray>
#include <QString>

// A module's configuration saved to a file: its firmware version, configuration version
// and parameters by name, so that other modules can be given the same configuration.
class ConfigurationProfile {
public:
    static ConfigurationProfile fromConfigurator(const TALU_Configurator& configurator);
    QByteArray toJson() const;
    // The whole profile or nothing: false with error naming the first field at fault.
    static bool parse(const QByteArray& text, ConfigurationProfile* profile, QString* error);
    // The profile file at path, read by the file rules and parsed, before any module is touched:
    // 0, or the exit code (66 cannot be read, 65 refused) with the message for the user.
    static int load(const QString& path, ConfigurationProfile* profile, QString* message);
    // The refusal of the first value the profile would write that is odd for its parameter (the
    // same words as the window's question), for tqnctl to give before any port; empty when none.
    // Only what is written counts: the radio identifier only with withRadioId.
    QString oddValueRefusal(bool withRadioId) const;
    // A value given to tqnctl that is odd for its parameter, refused unless --allow-odd-value.
    static QString oddValueRefusal(const parameter_s& parameter, quint32 value);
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
