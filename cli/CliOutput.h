#ifndef CLIOUTPUT_H
#define CLIOUTPUT_H

#include "StatusSink.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Everything tqnctl tells its caller. As text: status lines and results on stdout,
// failures on stderr, a redrawn progress bar when stdout is a terminal and plain
// progress lines otherwise. As JSON: one object per line on stdout, each with a
// "type" of "status", "progress", "warning" or "result"; the result is always the last one.
class CliOutput : public StatusSink {
public:
    CliOutput(bool json, bool terminal);
    ~CliOutput() override;

    bool isJson() const { return m_json; }
    void status(const QString& text) override;
    // Repeated values are dropped: an update reports one value per four bytes.
    void progress(int percent) override;
    // The final word of a command; returns code so that commands can end with it.
    // lines are the human-readable form of fields.
    int result(const QString& command, int code, const QString& message, const QJsonObject& fields = QJsonObject(),
        const QStringList& lines = QStringList());
    // Something the caller should know that does not fail the command: on stderr as text,
    // as a "warning" object in JSON.
    void warning(const QString& text);
    int usageError(const QString& command, const QString& text);
    // Help text, as it stands, in both modes.
    void help(const QString& text);

    static QString jsonLine(const QJsonObject& object);
    // Written and flushed at once, so that lines of several writers never mix.
    static void writeTo(FILE* stream, const QString& text);
    // The code the process ends with: when anything for stdout could not be written, one line
    // on stderr says so and a command that succeeded ends with outputNotWritten instead.
    static int finish(int code);
    // "[####    ] 50%": percent (0..100) as a bar of width characters and the number.
    static QString progressBar(int percent, int width);

private:
    void emitJson(QJsonObject object);
    void endProgressBar();
    void drawProgressBar();

    static int s_stdoutError; // errno of the first failed write to stdout, 0 while none failed

    const bool m_json;
    const bool m_terminal;
    int m_lastProgress = -1;
    bool m_barShown = false;
};

#endif // CLIOUTPUT_H
