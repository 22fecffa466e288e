/*
 * Turns the text naming a database into a RecordTarget and describes one in words for messages.
 * The scheme decides: a PostgreSQL URL is taken apart, any other text with "://" is refused, and
 * the rest is a file path. Nothing is opened here, so success says only that the text could be
 * understood.
 */
#include "RecordTarget.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QString dataFolder = QStringLiteral("tqn-configurator");

QString inDataFolder(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + dataFolder
        + QLatin1Char('/') + name;
}

// On failure target may be partly filled, so callers have to go by the result.
bool parsePostgres(const QString& value, RecordTarget* target, QString* error)
{
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("the database URL %1 is not a URL.").arg(value);
        return false;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("a password never goes on the command line: put it into ~/.pgpass (or the file "
                                "PGPASSFILE names).");
        return false;
    }
    const QUrlQuery query(url);
    target->kind = RecordTarget::Kind::Postgres;
    target->host = query.hasQueryItem(QStringLiteral("host"))
        ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded)
        : url.host(QUrl::FullyDecoded);
    // Without a port the result is -1, and text that is no number gives 0. RecordStore sets
    // neither on the connection.
    target->port = query.hasQueryItem(QStringLiteral("port")) ? query.queryItemValue(QStringLiteral("port")).toInt()
                                                              : url.port(-1);
    target->user = query.hasQueryItem(QStringLiteral("user")) ? query.queryItemValue(QStringLiteral("user"))
                                                              : url.userName(QUrl::FullyDecoded);
    // Drops the slash that begins the path: "/units" becomes "units".
    target->database = url.path(QUrl::FullyDecoded).mid(1);
    if (target->database.isEmpty()) {
        *error = QStringLiteral("the database URL %1 names no database.").arg(value);
        return false;
    }
    return true;
}
} // namespace

bool RecordTarget::parse(const QString& value, RecordTarget* target, QString* error)
{
    *target = RecordTarget();
    if (value.startsWith(QLatin1String("postgresql://")) || value.startsWith(QLatin1String("postgres://")))
        return parsePostgres(value, target, error);
    if (value.contains(QLatin1String("://"))) {
        *error = QStringLiteral("the database %1 is neither a file nor a postgresql:// URL.").arg(value);
        return false;
    }
    target->kind = Kind::SqliteFile;
    // The path is made absolute now, so a later change of the working directory does not move the
    // file. In /srv, "data/../units.sqlite" becomes /srv/units.sqlite.
    target->file = value.isEmpty() ? defaultFile() : QDir::cleanPath(QDir::current().absoluteFilePath(value));
    return true;
}

QString RecordTarget::defaultFile()
{
    return inDataFolder(QStringLiteral("units.sqlite"));
}

QString RecordTarget::spoolFile()
{
    return inDataFolder(QStringLiteral("spool.sqlite"));
}

QString RecordTarget::describe() const
{
    switch (kind) {
    case Kind::None:
        return QStringLiteral("nowhere");
    case Kind::SqliteFile:
        return QStringLiteral("the SQLite file %1").arg(file);
    case Kind::Postgres:
        return QStringLiteral("the PostgreSQL database %1 on %2")
            .arg(database, host.isEmpty() ? QStringLiteral("the local server") : host);
    }
    return QString();
}
