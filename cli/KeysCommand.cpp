#include "KeysCommand.h"

#include "ExitCode.h"
#include "FirmwareKeyStore.h"
#include "KnownVariants.h"
#include "SubcommandParser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString fromFileOption = QStringLiteral("from-file");
// Far more than a key with any whitespace around it; a larger file is not a key file.
constexpr qint64 keyFileLimit = 4096;
// A FIFO nobody writes to would otherwise keep the command waiting for ever.
constexpr int keyFileWaitMs = 5000;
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
    // A settings file that cannot be trusted yields no key; the user is told why.
    const QString problem = FirmwareKeyStore::settingsFileProblem();
    if (!problem.isEmpty())
        lines.append(QStringLiteral("Refused, its keys are not used: %1").arg(problem));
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
    QJsonObject fields { { QStringLiteral("settingsFile"), path }, { QStringLiteral("keys"), keys } };
    if (!problem.isEmpty())
        fields.insert(QStringLiteral("settingsFileRefused"), problem);
    return out.result(parser.command(), ExitCode::success, QString(), fields, lines);
}

int KeysCommand::set(const QStringList& arguments, CliOutput& out)
{
    const QStringList names = KnownVariants::names();
    SubcommandParser parser(QStringLiteral("keys set"),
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
    if (positionals.size() != 1 || !names.contains(positionals.constFirst()))
        return out.usageError(
            parser.command(), QStringLiteral("give one variant: %1.").arg(names.join(QStringLiteral(" or "))));
    if (!parser.isSet(fromFileOption))
        return out.usageError(parser.command(),
            QStringLiteral("give the key file with --from-file; a key is never taken from the command line."));

    const QString variant = positionals.constFirst();
    const QString path = parser.value(fromFileOption);
    const QJsonObject fields { { QStringLiteral("variant"), variant } };
    const KeyFile keyFile = readKeyFile(path);
    if (!keyFile.read)
        return out.result(parser.command(), ExitCode::keyFileUnreadable, keyFile.problem, fields);
    if (keyFile.openToOthers)
        out.warning(QStringLiteral("the key file %1 can be read by other users (chmod 600 it)").arg(path));
    if (!FirmwareKeyStore::isWellFormedKey(keyFile.key))
        return out.result(parser.command(), ExitCode::malformedKey,
            QStringLiteral("The key file does not hold a key of 32 hexadecimal digits; nothing was stored."), fields);
    QString whyNot;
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
    // Opening a FIFO for reading blocks until a writer comes; without blocking, the wait is ours to bound.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.problem = QStringLiteral("Cannot read the key file %1: %2.")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    struct stat status { };
    result.openToOthers = ::fstat(fd, &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH));
    // A pipe delivers in pieces; read to its end, but never more than a key file can hold.
    QByteArray content;
    QElapsedTimer clock;
    clock.start();
    char buffer[keyFileLimit + 1];
    bool ended = false;
    while (!ended && content.size() <= keyFileLimit) {
        // A FIFO that never had a writer reads as ended; poll first, which waits for one.
        pollfd descriptor { fd, POLLIN, 0 };
        const int left = int(qMax<qint64>(0, keyFileWaitMs - clock.elapsed()));
        const int ready = ::poll(&descriptor, 1, left);
        if (ready == 0)
            break;
        if (ready < 0 && errno == EINTR)
            continue;
        const ssize_t count = ready < 0 ? -1 : ::read(fd, buffer, size_t(keyFileLimit + 1 - content.size()));
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count < 0) {
            result.problem = QStringLiteral("Cannot read the key file %1: %2.")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return result;
        }
        content.append(buffer, int(count));
        ended = count == 0;
    }
    ::close(fd);
    if (!ended && content.size() <= keyFileLimit) {
        result.problem = QStringLiteral("Gave up on the key file %1: it did not end within %2 s (a FIFO or pipe "
                                        "that nobody writes to?); nothing was stored.")
                             .arg(path)
                             .arg(keyFileWaitMs / 1000);
        return result;
    }
    result.read = true;
    result.key = content.size() > keyFileLimit ? QByteArray() : content.trimmed();
    return result;
}
