#include "KeysCommand.h"

#include "ExitCode.h"
#include "FirmwareKeyStore.h"
#include "KnownVariants.h"
#include "SubcommandParser.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {
const QString fromFileOption = QStringLiteral("from-file");
// Far more than a key with any whitespace around it; a larger file is not a key file.
constexpr qint64 keyFileLimit = 4096;
} // namespace

int KeysCommand::run(const QStringList& arguments, CliOutput& out)
{
    const QString action = arguments.value(0);
    if (action == QLatin1String("status"))
        return status(arguments.mid(1), out);
    if (action == QLatin1String("set"))
        return set(arguments.mid(1), out);
    if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
        out.help(QStringLiteral("Usage: tqnctl keys status [--json]\n"
                                "       tqnctl keys set VARIANT --from-file FILE [--json]\n\n"
                                "Shows whether each variant's firmware key is configured, or stores one.\n"
                                "See 'tqnctl keys status --help' and 'tqnctl keys set --help'.\n"));
        return ExitCode::success;
    }
    return out.usageError(QStringLiteral("keys"),
        action.isEmpty() ? QStringLiteral("give status or set.")
                         : QStringLiteral("unknown keys action \"%1\".").arg(action));
}

int KeysCommand::status(const QStringList& arguments, CliOutput& out)
{
    SubcommandParser parser(QStringLiteral("keys status"),
        QStringLiteral("Shows whether each variant's firmware key is configured (never the key itself) and where "
                       "the settings file is.\n\nExit codes: 0, 64 usage error."));
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(parser.command(), QStringLiteral("keys status takes no arguments."));

    const FirmwareKeyStore store;
    const QString path = FirmwareKeyStore::settingsFilePath();
    QStringList lines { QStringLiteral("Settings file: ") + path };
    QJsonArray keys;
    for (const QString& name : KnownVariants::names()) {
        const QByteArray key = store.key(name);
        const QString state = store.hasKey(name) ? QStringLiteral("configured")
            : key.isEmpty()                      ? QStringLiteral("not configured")
                                                 : QStringLiteral("malformed (not 32 hexadecimal digits)");
        keys.append(QJsonObject { { QStringLiteral("name"), name },
            { QStringLiteral("configured"), store.hasKey(name) }, { QStringLiteral("state"), state } });
        lines.append(QStringLiteral("%1: %2").arg(name, state));
    }
    const QJsonObject fields { { QStringLiteral("settingsFile"), path }, { QStringLiteral("keys"), keys } };
    return out.result(parser.command(), ExitCode::success, QString(), fields, lines);
}

int KeysCommand::set(const QStringList& arguments, CliOutput& out)
{
    const QStringList names = KnownVariants::names();
    SubcommandParser parser(QStringLiteral("keys set"),
        QStringLiteral("Stores the firmware key of VARIANT (%1) from FILE, which holds the key as 32 hexadecimal "
                       "digits (surrounding whitespace is ignored; /dev/stdin reads a pipe). The settings file is "
                       "made readable by its owner only.\n\nExit codes: 0 stored, 64 usage error, 65 the file "
                       "holds no well-formed key, 66 the file cannot be read, 73 the settings could not be "
                       "written.")
            .arg(names.join(QStringLiteral(", "))));
    parser.addOption({ fromFileOption, QStringLiteral("File holding the key."), QStringLiteral("FILE") });
    parser.addPositional(QStringLiteral("VARIANT"), names.join(QStringLiteral(" or ")));
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    const QStringList positionals = parser.positionals();
    if (positionals.size() != 1 || !names.contains(positionals.constFirst()))
        return out.usageError(
            parser.command(), QStringLiteral("give one variant: %1.").arg(names.join(QStringLiteral(" or "))));
    if (!parser.isSet(fromFileOption))
        return out.usageError(parser.command(),
            QStringLiteral("give the key file with --from-file; a key is never taken from the command line."));

    const QString variant = positionals.constFirst();
    const QString path = parser.value(fromFileOption);
    const QJsonObject fields { { QStringLiteral("variant"), variant } };
    QByteArray key;
    if (!readKeyFile(path, &key))
        return out.result(parser.command(), ExitCode::keyFileUnreadable,
            QStringLiteral("Cannot read the key file %1.").arg(path), fields);
    if (!FirmwareKeyStore::isWellFormedKey(key))
        return out.result(parser.command(), ExitCode::malformedKey,
            QStringLiteral("The key file does not hold a key of 32 hexadecimal digits; nothing was stored."), fields);
    if (!FirmwareKeyStore().setKey(variant, key))
        return out.result(parser.command(), ExitCode::keyNotStored,
            QStringLiteral("Could not store the key in %1.").arg(FirmwareKeyStore::settingsFilePath()), fields);
    return out.result(parser.command(), ExitCode::success,
        QStringLiteral("Key for %1 stored in %2.").arg(variant, FirmwareKeyStore::settingsFilePath()), fields);
}

bool KeysCommand::readKeyFile(const QString& path, QByteArray* key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A pipe delivers in pieces; read to its end, but never more than a key file can hold.
    QByteArray content;
    QByteArray piece;
    do {
        piece = file.read(keyFileLimit + 1 - content.size());
        content += piece;
    } while (!piece.isEmpty() && content.size() <= keyFileLimit);
    *key = content.size() > keyFileLimit ? QByteArray() : content.trimmed();
    return true;
}
