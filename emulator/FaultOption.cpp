/*
 * Turns the text of a fault option into a FaultOption and tells which units it is meant for. parse
 * cuts the text at commas, checks each key against a fixed list and hands the pair to apply, which
 * converts the value and stores it with the help of the small parsers. All of it goes into a local
 * copy, so the caller's option changes only when the whole text is good. The kind table serves
 * both the lookup and the list of names in messages.
 */
#include "FaultOption.h"

#include <QStringList>

namespace {
using FaultKind = ModuleEmulator::FaultKind;
using Mode = ModuleEmulator::Mode;

struct KindName {
    FaultKind kind;
    const char* name;
};

constexpr KindName kindNameTable[] = {
    { FaultKind::NoReply, "no-reply" },
    { FaultKind::ReplyCode, "reply-code" },
    { FaultKind::Truncate, "truncate" },
    { FaultKind::SplitReply, "split-reply" },
    { FaultKind::ExtraBytes, "extra-bytes" },
    { FaultKind::BadStartMarker, "bad-start-marker" },
    { FaultKind::BadEndMarker, "bad-end-marker" },
    { FaultKind::Delay, "delay" },
    { FaultKind::CloseLine, "close-line" },
    { FaultKind::ReplacePayload, "replace-payload" },
    { FaultKind::JamLine, "jam-line" },
    { FaultKind::Renumber, "renumber" },
};

// Takes decimal or 0x-prefixed text from 0 to highest; number keeps its old value on failure.
// "0x57" gives 87, and with highest at 0xFF "256" is refused, as is empty text.
bool parseNumber(const QString& text, int highest, int& number)
{
    bool ok = false;
    const int value
        = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    if (!ok || value < 0 || value > highest)
        return false;
    number = value;
    return true;
}

bool parseKind(const QString& text, FaultKind& kind)
{
    for (const KindName& entry : kindNameTable) {
        if (text == QLatin1String(entry.name)) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

bool parseHex(const QString& text, QByteArray& bytes)
{
    // fromHex skips characters it does not know instead of failing, so the text is checked first:
    // "abc" fails for its odd length, while empty text gives no bytes.
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return false;
    }
    bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

// One key=value pair into the option; false when the value is not one the key takes.
bool apply(const QString& key, const QString& value, FaultOption& option, bool& kindSet, bool& commandSet)
{
    constexpr int largest = 1000000000;
    ModuleEmulator::Fault& fault = option.fault;
    int number = 0;
    if (key == QLatin1String("kind"))
        return kindSet = parseKind(value, fault.kind);
    if (key == QLatin1String("command")) {
        commandSet = parseNumber(value, 0xFF, number);
        fault.command = quint8(number);
        return commandSet;
    }
    if (key == QLatin1String("mode")) {
        fault.mode = value == QLatin1String("bootloader") ? Mode::Bootloader : Mode::Configuration;
        return value == QLatin1String("bootloader") || value == QLatin1String("config");
    }
    // "every" becomes 0, the occurrence that FaultScript::take matches against each request.
    if (key == QLatin1String("occurrence"))
        return parseNumber(value == QLatin1String("every") ? QStringLiteral("0") : value, largest, fault.occurrence);
    if (key == QLatin1String("value"))
        return parseNumber(value, largest, fault.value);
    if (key == QLatin1String("payload"))
        return parseHex(value, fault.payload) && fault.payload.size() <= 0xFF;
    // Zero is refused because 0 already stands for every slot when the key is left out.
    if (key == QLatin1String("slot"))
        return parseNumber(value, largest, option.slot) && option.slot > 0;
    if (key == QLatin1String("unit"))
        return parseNumber(value, largest, option.unit) && option.unit > 0;
    return false;
}
} // namespace

bool FaultOption::appliesTo(int slotNumber, int unitNumber) const
{
    // With slot at 2 and unit left at 0, each unit plugged into slot 2 matches and none in slot 1.
    return (slot == 0 || slot == slotNumber) && (unit == 0 || unit == unitNumber);
}

bool FaultOption::parse(const QString& text, FaultOption& option, QString& error)
{
    static const QStringList keys { "kind", "command", "mode", "occurrence", "value", "payload", "slot", "unit" };
    FaultOption parsed;
    bool kindSet = false;
    bool commandSet = false;
    // A key given twice takes the later value; an empty part, as after a trailing comma, is an
    // unknown key and fails.
    for (const QString& pair : text.split(QLatin1Char(','))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = pair.section(QLatin1Char('='), 1).trimmed();
        if (!keys.contains(key)) {
            error = QStringLiteral("--fault: unknown key \"%1\" (%2)").arg(key, keys.join(QStringLiteral(", ")));
            return false;
        }
        // Without the test for an equals sign a bare "payload" would pass as an empty payload.
        if (!pair.contains(QLatin1Char('=')) || !apply(key, value, parsed, kindSet, commandSet)) {
            error = key == QLatin1String("kind")
                ? QStringLiteral("--fault: unknown kind \"%1\" (%2)").arg(value, kindNames())
                : QStringLiteral("--fault: %1=%2 is not a value %1 takes").arg(key, value);
            return false;
        }
    }
    if (!kindSet || !commandSet) {
        error = QStringLiteral("--fault \"%1\" needs a kind and a command").arg(text);
        return false;
    }
    option = parsed;
    return true;
}

QString FaultOption::kindNames()
{
    QStringList names;
    for (const KindName& entry : kindNameTable)
        names << QLatin1String(entry.name);
    return names.join(QStringLiteral(", "));
}
