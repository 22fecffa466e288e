/*
 * Collects timestamped status lines in memory in the order they are added and renders them as
 * UTF-8 text. Saving is a separate static step on finished bytes, so a caller passes the result of
 * text() to save().
 */
#include "StatusLog.h"

#include "GuardedFile.h"

void StatusLog::add(const QString& port, const QString& text)
{
    addAt(QDateTime::currentDateTime(), port, text);
}

void StatusLog::addAt(const QDateTime& time, const QString& port, const QString& text)
{
    m_entries.append({ time, port, text });
}

QString StatusLog::line(const entry_s& entry)
{
    const QString port = entry.port.isEmpty() ? QStringLiteral("-") : entry.port;
    // All three texts go in through one arg call, so a "%1" inside a status text stays as written
    // instead of being filled in.
    return QStringLiteral("%1  %2  %3")
        .arg(entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), port, entry.text);
}

QByteArray StatusLog::text(const QStringList& header) const
{
    QStringList lines = header;
    lines.append(QString());
    for (const entry_s& entry : m_entries)
        lines.append(line(entry));
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool StatusLog::save(const QString& path, const QByteArray& text, QString* why)
{
    return GuardedFile::replace(path, GuardedFile::Secrecy::Plain, text, why);
}

QString StatusLog::notSavedMessage(const QString& why)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "The log was not saved: %1.")).arg(why);
}

QString StatusLog::savedMessage(const QString& path)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Log saved to %1.")).arg(path);
}
