#ifndef UPDATEREPORT_H
#define UPDATEREPORT_H

#include "GuardedFile.h"
#include "ModuleRecord.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// The per-unit record of a production run: one row per module as it finishes, appended
// to a CSV file (header only when the file is new or empty) or a JSON-lines file, chosen
// by the suffix. Each row goes out in one write, so an interrupted run leaves whole rows.
class UpdateReport {
public:
    enum class Format { Csv, JsonLines };

    UpdateReport() = default;
    UpdateReport(const UpdateReport&) = delete;
    UpdateReport& operator=(const UpdateReport&) = delete;

    // False for a suffix other than .csv or .jsonl.
    static bool formatFor(const QString& path, Format* format);
    // Opens path for appending, for the update's rows; false with error set when it cannot be written.
    bool open(const QString& path, QString* error);
    // The same for rows of other fields: header is the CSV header of a new file.
    bool open(const QString& path, const QStringList& header, QString* error);
    bool isOpen() const { return m_file && m_file->isOpen(); }
    // One row: values for CSV, object for JSON lines.
    bool append(const QStringList& values, const QJsonObject& object);

    static QString csvLine(const QStringList& fields);

private:
    Format m_format = Format::Csv;
    std::unique_ptr<GuardedFile> m_file;
};

#endif // UPDATEREPORT_H
