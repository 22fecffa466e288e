#include "PrivateSettings.h"

#include <QSettings>
#include <QStandardPaths>

PrivateSettings::PrivateSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
}
