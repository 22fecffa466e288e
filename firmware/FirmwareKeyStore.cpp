#include "FirmwareKeyStore.h"

#include "GuardedFile.h"
#include "SecretMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace {
const QString organisation = QStringLiteral("tqn");
const QString application = QStringLiteral("tqn-configurator");
const QString probeApplication = QStringLiteral("tqn-configurator-path-probe");
const QString keyGroup = QStringLiteral("FirmwareKeys");
constexpr int keyHexDigits = 32;
// Far more than the window's settings and every key; a larger file is not ours.
constexpr qint64 settingsFileLimit = 1024 * 1024;
constexpr int keyBytes = 16;

QString settingsKey(const QString& variantName)
{
    return keyGroup + QLatin1Char('/') + variantName;
}

bool isUsableVariantName(const QString& variantName)
{
    return !variantName.isEmpty() && !variantName.contains(QLatin1Char('/'))
        && !variantName.contains(QLatin1Char('\\'));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The settings file as it is (empty when there is none yet), read only when it is a regular
// file of ours rather than a link to something else, which another user could have aimed at
// a file of ours, or a FIFO that would keep every reader waiting.
bool readCurrentFile(const QString& path, QByteArray* content, QString* error)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return GuardedFile::read(path, settingsFileLimit, content, error, GuardedFile::Links::Refused);
}

// A copy of the current file with the key set, owner-only from its creation, put in the
// file's place in one step.
bool replaceFile(
    const QString& path, const QByteArray& current, const QString& variantName, const QByteArray& key, QString* error)
{
    // QSettings does the writing, so that the file stays in the form the window reads.
    const auto setKey = [&](const QString& temporaryPath, QString* why) {
        QSettings settings(temporaryPath, QSettings::IniFormat);
        settings.setValue(settingsKey(variantName), QString::fromLatin1(key));
        settings.sync();
        return settings.status() == QSettings::NoError
            || fail(
                why, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 does not read as a settings file")).arg(path));
    };
    return GuardedFile::replace(path, GuardedFile::Secrecy::OwnerOnly, current, setKey, error);
}

// Whether the key is really in the file now, in a file of ours that only we can read.
bool isOnDisk(const QString& path, const QString& variantName, const QByteArray& key, QString* error)
{
    QFileInfo info(path);
    if (!GuardedFile::checkWritable(path, error))
        return false;
    if (info.permissions()
        & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
            | QFile::ExeOther))
        return fail(error, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 is open to other users")).arg(path));
    if (QSettings(path, QSettings::IniFormat).value(settingsKey(variantName)).toByteArray() != key)
        return fail(
            error, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 does not hold the key afterwards")).arg(path));
    return true;
}
} // namespace

QByteArray FirmwareKeyStore::key(const QString& variantName) const
{
    if (!isUsableVariantName(variantName) || !settingsFileProblem().isEmpty())
        return QByteArray();
    const QSettings settings(organisation, application);
    const QVariant value = settings.value(settingsKey(variantName));
    // A text with commas that is not quoted reads back as a list ("00,11,...,FF"): it is one key
    // all the same, and its separators are passed over as any other.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(',')).toUtf8();
    return value.toByteArray();
}

bool FirmwareKeyStore::hasKey(const QString& variantName) const
{
    QByteArray text = key(variantName);
    const bool decodes = decodesToKey(text);
    SecretMemory::wipe(text);
    return decodes;
}

bool FirmwareKeyStore::hasMalformedKey(const QString& variantName) const
{
    QByteArray text = key(variantName);
    const bool malformed = !text.isEmpty() && !decodesToKey(text);
    SecretMemory::wipe(text);
    return malformed;
}

// The decoding makes a byte of a lone leading digit: 31 digits would decode to 16 bytes too, and
// then to a key nobody stored. Every digit must be there.
bool FirmwareKeyStore::decodesToKey(const QByteArray& text)
{
    const auto digits = std::count_if(text.cbegin(), text.cend(), [](char c) { return std::isxdigit(uchar(c)); });
    return digits == keyHexDigits && QByteArray::fromHex(text).size() == keyBytes;
}

QString FirmwareKeyStore::malformedKeyMessage(const QString& variantName)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The stored firmware key for %1 is malformed."))
        .arg(variantName);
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

bool FirmwareKeyStore::setKey(const QString& variantName, const QByteArray& key, QString* error)
{
    if (!isUsableVariantName(variantName))
        return fail(error, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "\"%1\" is no variant name")).arg(variantName));
    if (!isWellFormedKey(key))
        return fail(error, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "the key is not 32 hexadecimal digits")));
    const QString path = QFileInfo(settingsFilePath()).absoluteFilePath();
    QByteArray current;
    if (!GuardedFile::makeOwnerOnlyFolders(QFileInfo(path).absolutePath(), error)
        || !readCurrentFile(path, &current, error) || !replaceFile(path, current, variantName, key, error))
        return false;
    return isOnDisk(path, variantName, key, error);
}

QString FirmwareKeyStore::settingsFilePath()
{
    // QSettings reads its file as soon as it is made, and the file may be a FIFO: the name comes
    // from settings of a name beside it that nobody has, in the same folder by the same rules.
    const QFileInfo probe(QSettings(organisation, probeApplication).fileName());
    return probe.dir().filePath(application + QLatin1Char('.') + probe.completeSuffix());
}

QString FirmwareKeyStore::settingsFileProblem()
{
    const QString path = QFileInfo(settingsFilePath()).absoluteFilePath();
    QByteArray content;
    QString problem;
    if (!readCurrentFile(path, &content, &problem))
        return problem;
    return QString();
}
