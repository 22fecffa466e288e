#ifndef PARAMETERTABLE_H
#define PARAMETERTABLE_H

#include <QString>
#include <QtGlobal>

// What a value must look like before anyone writes it without being asked first.
struct oddValueRule_s {
    enum kind_e { anyValue, signedInterval, standardRate };
    kind_e kind = anyValue;
    qint32 lowest = 0; // signedInterval: the plausible values, both ends included
    qint32 highest = 0;
};

// One parameter of the module, everything each front end needs to know of it.
struct parameter_s {
    unsigned int index; // in the configurator's params and on the wire
    const char* name; // as the window and tqnctl show it
    const char* key; // in a profile file and in tqnctl's JSON
    const char* option; // tqnctl write --option N; nullptr for one that is not editable
    const char* optionHelp;
    // A row in the window and an option of write; otherwise written only from a profile, when
    // asked for, to one unit (the radio identifier).
    bool editable;
    oddValueRule_s odd;
};

// The module's named parameters in index order, adjacent from the first: a Read fetches them
// all in one request. A new parameter is one row here.
namespace ParameterTable {
inline constexpr quint32 standardRates[]
    = { 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 };

inline constexpr parameter_s rows[] = {
    { 1, QT_TRANSLATE_NOOP("Messages", "Power Level (dBm)"), "powerLevel", "power", "New power level in dBm.", true,
        { oddValueRule_s::signedInterval, -40, 36 } },
    { 2, QT_TRANSLATE_NOOP("Messages", "UART Baud Rate"), "uartBaudRate", "baud", "New UART baud rate.", true,
        { oddValueRule_s::standardRate } },
    { 3, QT_TRANSLATE_NOOP("Messages", "Radio ID High Word"), "radioIdHigh", nullptr, nullptr, false,
        {} }, // upper 32 bits of the radio identifier
    { 4, QT_TRANSLATE_NOOP("Messages", "Radio ID Low Word"), "radioIdLow", nullptr, nullptr, false,
        {} }, // lower 32 bits
};

inline constexpr int rowCount = int(sizeof rows / sizeof rows[0]);
inline constexpr unsigned int first = rows[0].index;
// One past the highest index: the size of the configurator's params, index 0 included.
inline constexpr unsigned int indexCount = rows[rowCount - 1].index + 1;

// The row of a parameter index; nullptr for one that has none.
const parameter_s* find(unsigned int index);
// Whether a value written for the parameter is one to ask about first.
bool isOdd(const parameter_s& parameter, quint32 value);
// "Power Level (dBm) 5000 is outside -40 to 36."; the same words in the window and in tqnctl. A
// window gives the name as it shows it, in the user's language; else the English name is used.
QString oddValueText(const parameter_s& parameter, quint32 value, const QString& shownName = QString());
} // namespace ParameterTable

#endif // PARAMETERTABLE_H
