/*
 * Builds the WHERE part of a history query from whichever fields are set, and turns typed times
 * into the text form it compares with. The SQL text holds placeholders only. The values travel
 * beside it in a list that must be bound in the same order, as RecordStore::history() does.
 */
#include "RecordFilter.h"

#include <QDateTime>

QString RecordFilter::whereClause(QVariantList* values) const
{
    QStringList conditions;
    // A condition with two placeholders needs its value twice, hence times: radioId "ab12" appends
    // "AB12" two times. Text and values grow together, which keeps them in step.
    const auto add = [&](const QString& condition, const QString& value, int times = 1) {
        if (value.isEmpty())
            return;
        conditions.append(condition);
        for (int k = 0; k < times; ++k)
            values->append(value);
    };
    add(QStringLiteral("(radio_id_after = ? OR radio_id_before = ?)"), radioId.toUpper(), 2);
    add(QStringLiteral("usb_serial = ?"), usbSerial);
    add(QStringLiteral("(slot = ? OR by_path = ?)"), slot, 2);
    add(QStringLiteral("station = ?"), station);
    add(QStringLiteral("started >= ?"), since);
    add(QStringLiteral("started <= ?"), until);
    add(QStringLiteral("image_sha256 = ?"), imageSha256.toLower());
    add(QStringLiteral("image_file = ?"), imageFile);
    // It has no placeholder, so it must not add a value.
    if (failedOnly)
        conditions.append(QStringLiteral("code <> 0"));
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

QString RecordFilter::timeFromText(const QString& text, bool endOfDay)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    QDateTime time;
    // A longer text that begins with a date can parse as a date too, so the length decides.
    // "2024-05-01" with endOfDay gives 2024-05-01T23:59:59.999Z, which makes an until bound
    // include that whole day.
    if (date.isValid() && text.size() == 10) {
        time = QDateTime(date, endOfDay ? QTime(23, 59, 59, 999) : QTime(0, 0), Qt::UTC);
    } else {
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
        // This relabels the time without shifting it: 10:00 without a zone stays 10:00 UTC, while
        // 10:00+02:00 becomes 08:00 UTC below.
        if (time.isValid() && time.timeSpec() == Qt::LocalTime)
            time.setTimeSpec(Qt::UTC);
    }
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}
