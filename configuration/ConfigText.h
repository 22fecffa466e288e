#ifndef CONFIGTEXT_H
#define CONFIGTEXT_H

#include <QString>

// How configuration values and results are shown to the user, and read back from text.
class ConfigText {
public:
    // The 32-bit pattern as a signed decimal: 4294967295 shows as -1.
    static QString value(quint32 value);
    // Decimal text within the signed 64-bit range, low 32 bits kept; anything else reads as 0.
    static quint32 parseValue(const QString& text);
    // As parseValue, but ok is false unless the text is a decimal in -2147483648..4294967295.
    static quint32 parseValueStrict(const QString& text, bool* ok);
    // The display name of a parameter index; empty for index 0 and any index out of range.
    static QString paramName(unsigned int index);
    static QString radioId(quint32 highWord, quint32 lowWord);
    static QString firmwareVersion(quint16 major, quint16 minor, quint16 patch, quint32 build);
    // The message for a configFailure value; empty for a value that has none.
    static QString failureMessage(int failure);
    static QString writeAcknowledgedMessage();
    // Write refused: the row named rowName holds no value parseValueStrict accepts.
    static QString valueRefusedMessage(const QString& rowName);
    // Write refused: the values shown were not read from the selected port.
    static QString readFirstMessage();
    // Load refused: a configuration command is running or queued.
    static QString configurationBusyMessage();
    // A status line for a result that came from a port no longer selected, in place of showing it.
    static QString otherPortNote(const QString& portName, const QString& text);
    static QString valuesNotShownNote();
};

#endif // CONFIGTEXT_H
