#include "UpdateReport.h"

#include <QJsonDocument>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UpdateReport::~UpdateReport()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UpdateReport::formatFor(const QString& path, Format* format)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        *format = Format::Csv;
    else if (path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive))
        *format = Format::JsonLines;
    else
        return false;
    return true;
}

bool UpdateReport::open(const QString& path, QString* error)
{
    return open(path, moduleRecord_s::fieldNames(), error);
}

bool UpdateReport::open(const QString& path, const QStringList& header, QString* error)
{
    if (!formatFor(path, &m_format)) {
        *error = QStringLiteral("the report %1 must end in .csv or .jsonl.").arg(path);
        return false;
    }
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    struct stat status { };
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = QStringLiteral("Cannot write the report %1: %2.")
                     .arg(path, QString::fromLocal8Bit(std::strerror(m_fd < 0 ? errno : EINVAL)));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    if (m_format == Format::Csv && status.st_size == 0 && !writeWhole(csvLine(header).toUtf8())) {
        *error = QStringLiteral("Cannot write the report %1.").arg(path);
        return false;
    }
    return true;
}

bool UpdateReport::append(const moduleRecord_s& record)
{
    return append(record.values(), record.toJson());
}

bool UpdateReport::append(const QStringList& values, const QJsonObject& object)
{
    const QString line = m_format == Format::Csv
        ? csvLine(values)
        : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    return writeWhole(line.toUtf8());
}

QString UpdateReport::csvLine(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields) {
        const bool needsQuotes = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
            || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
        quoted.append(needsQuotes ? QLatin1Char('"')
                    + QString(field).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"')
                                  : field);
    }
    return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
}

bool UpdateReport::writeWhole(const QByteArray& bytes)
{
    if (m_fd < 0)
        return false;
    // One write for the row: with O_APPEND it lands whole at the end; a short write is
    // finished off rather than left as a partial row.
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return ::fdatasync(m_fd) == 0 || errno == EINVAL;
}
