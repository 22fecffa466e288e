#include "PrivateSettings.h"

#include <QSettings>

// Qt's test mode is not used: it would put the data folder (records, their spool, backups) under
// ~/.qttest, shared by every test program at once. Each program has a folder of its own instead.
PrivateSettings::PrivateSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
}
