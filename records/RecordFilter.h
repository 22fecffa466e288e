#ifndef RECORDFILTER_H
#define RECORDFILTER_H

#include <QString>
#include <QStringList>
#include <QVariantList>

// Which records a history asks for; empty fields ask for nothing in particular.
struct RecordFilter {
    QString radioId; // before or after
    QString usbSerial;
    QString slot; // the slot as named, or its by-path name
    QString station;
    QString since; // UTC ISO 8601 text, as the records keep times
    QString until;
    QString imageSha256;
    QString imageFile;
    bool failedOnly = false;

    // " WHERE ..." (or nothing) with its values in order.
    QString whereClause(QVariantList* values) const;
    // A time as given on the command line (a date, or a date and time; without a zone it is
    // UTC) as the records keep it; empty when it is not a time.
    static QString timeFromText(const QString& text, bool endOfDay);
};

#endif // RECORDFILTER_H
