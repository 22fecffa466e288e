/*
 * Converts a module's configuration to and from a JSON profile, and decides whether a profile may
 * be used. fromConfigurator() and toJson() lead out to a file; load() leads back, reading a
 * size-limited file and passing its text to parse(). parse() first scans the raw text for repeated
 * names, then checks the fields, and stops at the first fault. Values that are well formed but odd
 * for their parameter pass parse(), so a caller that cares must also ask oddValueRefusal(), and
 * fitsVersion() once the module has been read.
 */
#include "ConfigurationProfile.h"

#include "ConfigText.h"
#include "ExitCode.h"
#include "GuardedFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <cmath>

namespace {
constexpr qint64 profileLimit = 64 * 1024; // far more than a profile; a larger file is not one
// Shared by toJson() and parse(), so that what is written under a name is looked for under the
// same one.
const QString versionKey = QStringLiteral("version");
const QString configVersionKey = QStringLiteral("configVersion");
const QString parametersKey = QStringLiteral("parameters");

// An integral JSON number within lowest..4294967295; the 32-bit pattern it stands for.
bool wordFrom(const QJsonValue& value, double lowest, quint32* word)
{
    // Also refuses numbers given as strings, such as "10", as well as true and null.
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // A double holds every 32-bit integer exactly, so these comparisons lose nothing. A negative
    // number is then converted by way of qint64, because converting it straight to an unsigned
    // type is undefined: -1 becomes 4294967295.
    if (std::floor(number) != number || number < lowest || number > 4294967295.0)
        return false;
    *word = number < 0 ? quint32(qint64(number)) : quint32(number);
    return true;
}

// The JSON string starting at text[*at] (its opening quote), decoded; *at is left after it.
QString jsonString(const QByteArray& text, int* at)
{
    int end = *at + 1;
    // A backslash takes the next byte with it, so an escaped quote does not end the string.
    // Without a closing quote, the end runs past the text and the caller's loop stops.
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    const QByteArray quoted = text.mid(*at, end + 1 - *at);
    *at = end + 1;
    return QJsonDocument::fromJson("[" + quoted + "]").array().at(0).toString();
}

// The first name that an object of the JSON text holds twice, as
// "parameters.powerLevel"; empty when none. A JSON reader keeps only the last of the two, so
// such a profile would mean whichever one the reader happens to keep.
QString duplicateName(const QByteArray& text)
{
    // One open object or array. Arrays get a level too, so that strings inside them are not taken
    // for names and closing brackets match up.
    struct level_s {
        bool object;
        QString name; // the dotted name of the object
        QSet<QString> keys;
        QString lastKey;
    };
    QVector<level_s> levels;
    const auto parentName
        = [](const QVector<level_s>& outer) { return outer.isEmpty() ? QString() : outer.last().lastKey; };
    for (int at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            const QString string = jsonString(text, &at);
            int next = at;
            while (next < text.size() && QChar::isSpace(uchar(text[next])))
                ++next;
            // A string is a name only directly inside an object and before a colon; otherwise it
            // is a value and is passed over. The size check must come before the byte is read.
            if (levels.isEmpty() || !levels.last().object || next >= text.size() || text[next] != ':')
                continue;
            level_s& level = levels.last();
            // In {"parameters":{"a":1,"a":2}} the inner object is named "parameters", so the
            // second "a" is returned as "parameters.a". The same key in two different objects is
            // no duplicate, as each level has its own set.
            const QString name = level.name.isEmpty() ? string : level.name + QLatin1Char('.') + string;
            if (level.keys.contains(string))
                return name;
            level.keys.insert(string);
            level.lastKey = name;
            continue;
        }
        // The new level starts with its parent's last name as its own lastKey as well, so an
        // object inside an array is named after the array. Brackets within strings never get here,
        // because jsonString() steps over the whole string.
        if (c == '{' || c == '[')
            levels.append({ c == '{', parentName(levels), {}, parentName(levels) });
        else if ((c == '}' || c == ']') && !levels.isEmpty())
            levels.removeLast();
        ++at;
    }
    return QString();
}

QString fieldError(const QString& field, const QString& what)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "field \"%1\" %2")).arg(field, what);
}
} // namespace

ConfigurationProfile ConfigurationProfile::fromConfigurator(const TALU_Configurator& configurator)
{
    ConfigurationProfile profile;
    profile.versionMajor = configurator.versionMajor;
    profile.versionMinor = configurator.versionMinor;
    profile.versionPatch = configurator.versionPatch;
    profile.versionBuild = configurator.versionBuild;
    profile.configVersion = configurator.configVersion;
    for (unsigned int index = 0; index < TALU_Configurator::PARAM_COUNT; ++index)
        profile.values[index] = configurator.params[index].value;
    return profile;
}

QByteArray ConfigurationProfile::toJson() const
{
    QJsonObject params;
    // Goes through the signed text, so a word of 0xFFFFFFFF is written as -1. parse() turns both
    // -1 and 4294967295 back into that word.
    for (const parameter_s& parameter : ParameterTable::rows)
        params.insert(QString::fromLatin1(parameter.key), ConfigText::value(values[parameter.index]).toLongLong());
    const QJsonObject root { { versionKey, versionText() }, { configVersionKey, qint64(configVersion) },
        { parametersKey, params } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool ConfigurationProfile::parse(const QByteArray& text, ConfigurationProfile* profile, QString* error)
{
    // Before the JSON reader, which keeps the last of two and loses the memory of the first.
    const QString twice = duplicateName(text);
    if (!twice.isEmpty()) {
        *error = fieldError(twice, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "appears twice")));
        return false;
    }
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // True for text that is not JSON and for JSON with an array at the top; the parse error tells
    // the two apart.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
            ? QStringLiteral(QT_TRANSLATE_NOOP("Messages", "not JSON: %1 at byte %2"))
                  .arg(parseError.errorString())
                  .arg(parseError.offset)
            : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "not a JSON object"));
        return false;
    }
    const QJsonObject root = document.object();
    // Unknown fields are looked for before missing ones, so a misspelt name is reported as written
    // and not as the absence of the right one.
    for (auto field = root.begin(); field != root.end(); ++field) {
        if (field.key() != versionKey && field.key() != configVersionKey && field.key() != parametersKey) {
            *error = fieldError(field.key(), QStringLiteral(QT_TRANSLATE_NOOP("Messages", "is not a profile field")));
            return false;
        }
    }
    for (const QString& key : { versionKey, configVersionKey, parametersKey }) {
        if (!root.contains(key)) {
            *error = fieldError(key, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "is missing")));
            return false;
        }
    }
    // Filled in place of the caller's profile, which stays untouched if a later check fails.
    ConfigurationProfile read;
    static const QRegularExpression versionPattern(
        QStringLiteral("^V(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5}) ([0-9A-Fa-f]{8})$"));
    const QRegularExpressionMatch version = versionPattern.match(root.value(versionKey).toString());
    const auto component = [&version](int n) { return version.captured(n).toUInt(); };
    // Five digits always fit an unsigned int but not always 16 bits: 65536 matches the pattern and
    // is refused here, where the cast below would turn it into 0.
    if (!version.hasMatch() || component(1) > 0xFFFF || component(2) > 0xFFFF || component(3) > 0xFFFF) {
        *error = fieldError(versionKey,
            QStringLiteral(QT_TRANSLATE_NOOP("Messages", "must be a firmware version such as \"V1.2.3 000000AB\"")));
        return false;
    }
    read.versionMajor = quint16(component(1));
    read.versionMinor = quint16(component(2));
    read.versionPatch = quint16(component(3));
    read.versionBuild = version.captured(4).toUInt(nullptr, 16);
    // The lowest value is 0 here, unlike for parameters, because toJson() writes this word
    // unsigned.
    if (!wordFrom(root.value(configVersionKey), 0, &read.configVersion)) {
        *error = fieldError(configVersionKey,
            QStringLiteral(QT_TRANSLATE_NOOP("Messages", "must be a whole number from 0 to 4294967295")));
        return false;
    }
    if (!root.value(parametersKey).isObject()) {
        *error = fieldError(
            parametersKey, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "must be an object of parameters by name")));
        return false;
    }
    const QJsonObject params = root.value(parametersKey).toObject();
    for (const QString& key : params.keys()) {
        bool known = false;
        for (const parameter_s& parameter : ParameterTable::rows)
            known = known || key == QLatin1String(parameter.key);
        if (!known) {
            *error = fieldError(parametersKey + QLatin1Char('.') + key,
                QStringLiteral(QT_TRANSLATE_NOOP("Messages", "is not a parameter")));
            return false;
        }
    }
    // Each row of the table must be present, so a partial profile is refused and no parameter is
    // silently set to zero.
    for (const parameter_s& parameter : ParameterTable::rows) {
        const QString field = parametersKey + QLatin1Char('.') + QLatin1String(parameter.key);
        if (!params.contains(QLatin1String(parameter.key))) {
            *error = fieldError(field, QStringLiteral(QT_TRANSLATE_NOOP("Messages", "is missing")));
            return false;
        }
        if (!wordFrom(params.value(QLatin1String(parameter.key)), -2147483648.0, &read.values[parameter.index])) {
            *error = fieldError(field,
                QStringLiteral(QT_TRANSLATE_NOOP("Messages", "must be a whole number from -2147483648 to 4294967295")));
            return false;
        }
    }
    *profile = read;
    return true;
}

QString ConfigurationProfile::oddValueRefusal(bool withRadioId) const
{
    for (const parameter_s& parameter : ParameterTable::rows) {
        // Rows that are not editable are skipped unless withRadioId is set, so an odd value that
        // would not be written does not block the rest.
        if ((parameter.editable || withRadioId) && ParameterTable::isOdd(parameter, values[parameter.index]))
            return QStringLiteral("field \"%1.%2\": %3")
                .arg(parametersKey, QLatin1String(parameter.key), oddValueRefusal(parameter, values[parameter.index]));
    }
    return QString();
}

QString ConfigurationProfile::oddValueRefusal(const parameter_s& parameter, quint32 value)
{
    return ParameterTable::oddValueText(parameter, value)
        + QStringLiteral("  Nothing was written; --allow-odd-value writes it anyway.");
}

QString ConfigurationProfile::versionText() const
{
    return ConfigText::firmwareVersion(versionMajor, versionMinor, versionPatch, versionBuild);
}

bool ConfigurationProfile::fitsVersion(const TALU_Configurator& configurator) const
{
    // Patch and build are left out: a profile from V1.2.3 fits a module on V1.2.9, but not one on
    // V1.3.0.
    return configurator.versionMajor == versionMajor && configurator.versionMinor == versionMinor;
}

int ConfigurationProfile::load(const QString& path, ConfigurationProfile* profile, QString* message)
{
    QByteArray text;
    QString error;
    // A file that cannot be read and one that is refused give different exit codes, so a script
    // can tell a wrong path from wrong contents.
    if (!GuardedFile::read(path, profileLimit, &text, &error)) {
        *message = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Cannot read the profile: %1.")).arg(error);
        return ExitCode::keyFileUnreadable;
    }
    // The path and the error go in together, so a percent sign in the path cannot disturb the
    // error text.
    if (!parse(text, profile, &error)) {
        *message = QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The profile %1 is refused, nothing was written: %2."))
                       .arg(path, error);
        return ExitCode::profileRefused;
    }
    return ExitCode::success;
}
