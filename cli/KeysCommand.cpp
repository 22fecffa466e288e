/*
 * Shows which variants have a firmware key and stores a key read from a file. parse() sends the
 * first argument's action to its own parse step, and run() later picks the action by the command
 * name that step gave the parser. Storing goes from readKeyFile() through a format check to
 * FirmwareKeyStore, and stops at the first failure. Results and messages name the variant, the
 * state and the paths, but not the key.
 */
#include "KeysCommand.h"

#include "ExitCode.h"
#include "FirmwareKeyStore.h"
#include "GuardedFile.h"
#include "KnownVariants.h"
#include "SubcommandParser.h"

#include <QJsonArray>

namespace {
const QString fromFileOption = QStringLiteral("from-file");
// Far more than a key with any whitespace around it; a larger file is not a key file.
constexpr qint64 keyFileLimit = 4096;
// A FIFO nobody writes to would otherwise keep the command waiting for ever.
constexpr int keyFileWaitMs = 5000;
} // namespace

int KeysCommand::parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    // value(0) is empty when no action was given, which leads to the usage error at the end. The
    // action is cut off with mid(1) before the rest goes to its own parse step.
    const QString action = arguments.value(0);
    if (action == QLatin1String("status"))
        return parseStatus(arguments.mid(1), parser, out);
    if (action == QLatin1String("set"))
        return parseSet(arguments.mid(1), parser, out);
    // Help for "keys" itself is answered here because no parser has been described yet at this
    // level. It returns success, not -1, so nothing runs afterwards.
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

int KeysCommand::run(const SubcommandParser& parser, CliOutput& out)
{
    // The text must equal the name given to describe() in parseStatus(); any other name runs
    // set().
    return parser.command() == QLatin1String("keys status") ? status(parser, out) : set(parser, out);
}

int KeysCommand::parseStatus(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    parser.describe(QStringLiteral("keys status"),
        QStringLiteral("Shows whether each variant's firmware key is configured (never the key itself) and where "
                       "the settings file is.\n\nExit codes: 0, 64 usage error."));
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    if (!parser.positionals().isEmpty())
        return out.usageError(parser.command(), QStringLiteral("keys status takes no arguments."));
    return -1;
}

int KeysCommand::status(const SubcommandParser& parser, CliOutput& out)
{
    const FirmwareKeyStore store;
    const QString path = FirmwareKeyStore::settingsFilePath();
    QStringList lines { QStringLiteral("Settings file: ") + path };
    // A settings file that cannot be trusted yields no key; the user is told why.
    const QString problem = FirmwareKeyStore::settingsFileProblem();
    // A refused settings file is reported, but the command still succeeds: the exit code tells
    // that the status was shown, not that keys are usable.
    if (!problem.isEmpty())
        lines.append(QStringLiteral("Refused, its keys are not used: %1").arg(problem));
    QJsonArray keys;
    for (const QString& name : KnownVariants::names()) {
        QByteArray key = store.key(name);
        // Three states are told apart: a key that decodes, no key at all, and stored text that is
        // not a key. The JSON "configured" is false for both of the last two, so "state" is needed
        // to separate them.
        const bool configured = FirmwareKeyStore::decodesToKey(key);
        const QString state = configured ? QStringLiteral("configured")
            : key.isEmpty()              ? QStringLiteral("not configured")
                                         : QStringLiteral("malformed (not 32 hexadecimal digits)");
        // The wipe comes after the state is worked out, since that still reads the key, and before
        // anything is added to the output.
        SecretMemory::wipe(key);
        keys.append(QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("configured"), configured },
            { QStringLiteral("state"), state } });
        lines.append(QStringLiteral("%1: %2").arg(name, state));
    }
    QJsonObject fields { { QStringLiteral("settingsFile"), path }, { QStringLiteral("keys"), keys } };
    if (!problem.isEmpty())
        fields.insert(QStringLiteral("settingsFileRefused"), problem);
    return out.result(parser.command(), ExitCode::success, QString(), fields, lines);
}

int KeysCommand::parseSet(const QStringList& arguments, SubcommandParser& parser, CliOutput& out)
{
    const QStringList names = KnownVariants::names();
    parser.describe(QStringLiteral("keys set"),
        QStringLiteral(
            "Stores the firmware key of VARIANT (%1) from FILE, which holds the key as 32 hexadecimal "
            "digits (surrounding whitespace is ignored; /dev/stdin reads a pipe, which must end within 5 s). A key "
            "file that others can read is warned about. The settings file is replaced in one step by "
            "one readable by its owner only; a settings file or folder that is a symbolic link, not a regular file or "
            "folder, or "
            "belongs to another user is refused.\n\nExit codes: 0 stored, 64 usage error, 65 the file "
            "holds no well-formed key, 66 the file cannot be read or does not end within 5 s, 73 the "
            "key is not in the settings file.")
            .arg(names.join(QStringLiteral(", "))));
    parser.addOption({ fromFileOption, QStringLiteral("File holding the key."), QStringLiteral("FILE") });
    parser.addPositional(QStringLiteral("VARIANT"), names.join(QStringLiteral(" or ")));
    const int parsed = parser.parse(arguments, out);
    if (parsed >= 0)
        return parsed;
    const QStringList positionals = parser.positionals();
    // The name must match a known one exactly, including upper and lower case. The same list fills
    // the help and the error text, so they name what is accepted here.
    if (positionals.size() != 1 || !names.contains(positionals.constFirst()))
        return out.usageError(
            parser.command(), QStringLiteral("give one variant: %1.").arg(names.join(QStringLiteral(" or "))));
    // Arguments can show up in process listings and shell history, so the key has to come from a
    // file.
    if (!parser.isSet(fromFileOption))
        return out.usageError(parser.command(),
            QStringLiteral("give the key file with --from-file; a key is never taken from the command line."));
    return -1;
}

int KeysCommand::set(const SubcommandParser& parser, CliOutput& out)
{
    const QString variant = parser.positionals().constFirst();
    const QString path = parser.value(fromFileOption);
    // Attached to every result below, so a failure also tells which variant was meant.
    const QJsonObject fields { { QStringLiteral("variant"), variant } };
    const KeyFile keyFile = readKeyFile(path);
    // "read" says that the stream was dealt with, not that it held a key. Unreadable and timed-out
    // files end here with their own message; an overlong one goes on to the format check.
    if (!keyFile.read)
        return out.result(parser.command(), ExitCode::keyFileUnreadable, keyFile.problem, fields);
    // Only a warning: the key is still checked and stored.
    if (keyFile.openToOthers)
        out.warning(QStringLiteral("the key file %1 can be read by other users (chmod 600 it)").arg(path));
    // An overlong file arrives with an empty key and is refused here as malformed rather than as
    // unreadable. The check comes before setKey(), so a bad file leaves the stored key as it was.
    if (!FirmwareKeyStore::isWellFormedKey(keyFile.key))
        return out.result(parser.command(), ExitCode::malformedKey,
            QStringLiteral("The key file does not hold a key of 32 hexadecimal digits; nothing was stored."), fields);
    QString whyNot;
    // On failure whyNot holds the reason, which is put in the message next to the settings path.
    if (!FirmwareKeyStore().setKey(variant, keyFile.key, &whyNot))
        return out.result(parser.command(), ExitCode::keyNotStored,
            QStringLiteral("Could not store the key in %1: %2.").arg(FirmwareKeyStore::settingsFilePath(), whyNot),
            fields);
    return out.result(parser.command(), ExitCode::success,
        QStringLiteral("Key for %1 stored in %2.").arg(variant, FirmwareKeyStore::settingsFilePath()), fields);
}

KeysCommand::KeyFile KeysCommand::readKeyFile(const QString& path)
{
    KeyFile result;
    QByteArray content;
    QString why;
    // Both limits are passed to the read itself, so it is bounded in size and in time, whatever
    // kind of file the path names.
    const GuardedFile::StreamEnd end
        = GuardedFile::readStream(path, keyFileLimit, keyFileWaitMs, &content, &why, &result.openToOthers);
    // The key is taken only from a stream that ended, so a part of a longer file cannot pass for a
    // key. Trimming lets the usual final newline through: 33 bytes become the 32 digits.
    if (end == GuardedFile::StreamEnd::Ended)
        result.key = content.trimmed();
    // Placed before the switch because its branches return; content left by a failed, timed-out or
    // overlong read is wiped as well.
    SecretMemory::wipe(content);
    switch (end) {
    case GuardedFile::StreamEnd::Failed:
        result.problem = QStringLiteral("Cannot read the key file %1: %2.").arg(path, why);
        return result;
    case GuardedFile::StreamEnd::TimedOut:
        // The wait is given in seconds, 5000 / 1000 = 5, the figure that the help of "keys set"
        // also states. Change both together.
        result.problem = QStringLiteral("Gave up on the key file %1: it did not end within %2 s (a FIFO or pipe "
                                        "that nobody writes to?); nothing was stored.")
                             .arg(path)
                             .arg(keyFileWaitMs / 1000);
        return result;
    case GuardedFile::StreamEnd::TooLong: // larger than a key file: read, but no key
        result.read = true;
        return result;
    case GuardedFile::StreamEnd::Ended:
        break;
    }
    result.read = true;
    return result;
}
