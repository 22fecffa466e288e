#ifndef STATUSLOG_H
#define STATUSLOG_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// Status lines as they were shown, each with its time and the port it was about, to be saved
// as a file a technician keeps with the unit: a header, then one line per entry.
class StatusLog {
public:
    struct entry_s {
        QDateTime time;
        QString port;
        QString text;
    };

    void add(const QString& port, const QString& text);
    void addAt(const QDateTime& time, const QString& port, const QString& text);
    const QVector<entry_s>& entries() const { return m_entries; }

    // "2026-12-19 06:30:01.123  /dev/ttyUSB0  Verifying load"; a line without a port has "-".
    static QString line(const entry_s& entry);
    // The header's lines, a blank line, then every entry; ends with a newline.
    QByteArray text(const QStringList& header) const;

    // Puts text at path whole or not at all, never through a link or into someone else's file;
    // why is the reason when it fails.
    static bool save(const QString& path, const QByteArray& text, QString* why);
    static QString notSavedMessage(const QString& why);
    static QString savedMessage(const QString& path);

private:
    QVector<entry_s> m_entries;
};

#endif // STATUSLOG_H
