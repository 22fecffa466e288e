/*
 * Appends unit rows to a report file as CSV or as JSON lines, the format being chosen by the
 * file's ending. A successful open must come before append, which then uses only the form of the
 * row that fits.
 */
#include "UpdateReport.h"

#include "UnitRecord.h"

#include <QJsonDocument>

// Case does not matter, so "Report.CSV" is accepted. On false, format is left as it was.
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
    return open(path, moduleRecord_s::fieldNames() + UnitRecord::traceFieldNames(), error);
}

bool UpdateReport::open(const QString& path, const QStringList& header, QString* error)
{
    // Checked before the file is opened, so that a wrong ending touches no file.
    if (!formatFor(path, &m_format)) {
        *error = QStringLiteral("The report %1 must end in .csv or .jsonl.").arg(path);
        return false;
    }
    m_file = std::make_unique<GuardedFile>(path);
    QString why;
    if (!m_file->openForAppend(&why)) {
        *error = QStringLiteral("The report was not written: %1.").arg(why);
        return false;
    }
    // Only an empty file gets the header, so a report continued later keeps a single one.
    if (m_format == Format::Csv && m_file->sizeWhenOpened() == 0 && !m_file->append(csvLine(header).toUtf8())) {
        *error = QStringLiteral("Cannot write the report %1.").arg(path);
        return false;
    }
    return true;
}

bool UpdateReport::append(const QStringList& values, const QJsonObject& object)
{
    // Compact JSON has no line breaks, which keeps each record on one line.
    const QString line = m_format == Format::Csv
        ? csvLine(values)
        : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    return m_file && m_file->append(line.toUtf8());
}

// A field with a comma, quote or line break is quoted and its quotes doubled: a,"b" becomes
// "a,""b""".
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
