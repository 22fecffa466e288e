#ifndef CLIOUTPUT_H
#define CLIOUTPUT_H

#include "StatusSink.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Everything tqnctl tells its caller. As text: status lines and results on stdout,
// failures on stderr, a redrawn progress bar when stdout is a terminal and plain
// progress lines otherwise. As JSON: one object per line on stdout, each with a
// "type" of "status", "progress" or "result"; the result is always the last one.
class CliOutput : public StatusSink {
public:
    CliOutput(bool json, bool terminal);
    ~CliOutput() override;

    bool isJson() const { return m_json; }
    void status(const QString& text) override;
    // Repeated values are dropped: an update reports one value per four bytes.
    void progress(int percent);
    // The final word of a command; returns code so that commands can end with it.
    // lines are the human-readable form of fields.
    int result(const QString& command, int code, const QString& message, const QJsonObject& fields = QJsonObject(),
        const QStringList& lines = QStringList());
    int usageError(const QString& command, const QString& text);
    // Help text, as it stands, in both modes.
    void help(const QString& text);

    static QString jsonLine(const QJsonObject& object);
    // Written and flushed at once, so that lines of several writers never mix.
    static void writeTo(FILE* stream, const QString& text);
    // "[####    ] 50%": percent (0..100) as a bar of width characters and the number.
    static QString progressBar(int percent, int width);

private:
    void emitJson(QJsonObject object);
    void endProgressBar();
    void drawProgressBar();

    const bool m_json;
    const bool m_terminal;
    int m_lastProgress = -1;
    bool m_barShown = false;
};

#endif // CLIOUTPUT_H
