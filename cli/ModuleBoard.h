#ifndef MODULEBOARD_H
#define MODULEBOARD_H

#include "ModuleRecord.h"
#include "TerminalLines.h"
#include "TransferEstimate.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

// What a production run shows while its modules update. On a terminal: one line per port
// with its bar, percentage, rate and time left, redrawn in place. Otherwise plain lines
// prefixed with the port; with JSON, one object per line, each with its "port".
class ModuleBoard {
public:
    enum class Style { Terminal, Plain, Json };

    ModuleBoard(const QStringList& ports, Style style, qint64 imageBytes);

    void status(int module, const QString& text);
    void progress(int module, int percent);
    void finished(int module, const moduleRecord_s& record);
    // Leaves the terminal below the bars, drawn one last time.
    void close();

private:
    struct Line {
        QString port;
        int percent = -1;
        QString text;
        TransferEstimate estimate;
        bool done = false;
    };

    void json(int module, const QString& type, const QString& key, const QJsonValue& value) const;
    void plain(int module, const QString& text) const;
    QStringList renderAll() const;
    QString render(const Line& line) const;

    const Style m_style;
    QVector<Line> m_lines;
    int m_portWidth = 0;
    TerminalLines m_terminal;
};

#endif // MODULEBOARD_H
