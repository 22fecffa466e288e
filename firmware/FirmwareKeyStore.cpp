#include "FirmwareKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString organisation = QStringLiteral("tqn");
const QString application = QStringLiteral("tqn-configurator");
const QString keyGroup = QStringLiteral("FirmwareKeys");
constexpr int keyHexDigits = 32;
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString settingsKey(const QString& variantName)
{
    return keyGroup + QLatin1Char('/') + variantName;
}

bool isUsableVariantName(const QString& variantName)
{
    return !variantName.isEmpty() && !variantName.contains(QLatin1Char('/'))
        && !variantName.contains(QLatin1Char('\\'));
}

// Creates the file empty and owner-only before any key is written into it:
// later saves keep the permissions of the existing file.
bool prepareOwnerOnlyFile(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
    }
    return file.setPermissions(ownerOnly);
}
} // namespace

QByteArray FirmwareKeyStore::key(const QString& variantName) const
{
    if (!isUsableVariantName(variantName))
        return QByteArray();
    const QSettings settings(organisation, application);
    return settings.value(settingsKey(variantName)).toByteArray();
}

bool FirmwareKeyStore::hasKey(const QString& variantName) const
{
    return isWellFormedKey(key(variantName));
}

bool FirmwareKeyStore::isWellFormedKey(const QByteArray& key)
{
    if (key.size() != keyHexDigits)
        return false;
    for (const char c : key) {
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hexDigit)
            return false;
    }
    return true;
}

bool FirmwareKeyStore::setKey(const QString& variantName, const QByteArray& key)
{
    if (!isUsableVariantName(variantName) || !isWellFormedKey(key))
        return false;
    const QString path = settingsFilePath();
    if (!prepareOwnerOnlyFile(path))
        return false;
    QSettings settings(organisation, application);
    // Plain text, so that an installation can also write the file by hand.
    settings.setValue(settingsKey(variantName), QString::fromLatin1(key));
    settings.sync();
    const bool written = settings.status() == QSettings::NoError;
    return QFile::setPermissions(path, ownerOnly) && written;
}

QString FirmwareKeyStore::settingsFilePath()
{
    return QSettings(organisation, application).fileName();
}
