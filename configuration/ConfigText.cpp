/*
 * Turns 32-bit configuration words, versions and outcomes into text for the user, and typed
 * decimals back into words. The functions keep no state, so each result depends on the arguments
 * and, for names, on the parameter table. ConfigurationProfile builds its file from value() and
 * firmwareVersion(), so a change of format here also changes what saved profiles hold. The message
 * texts are marked for translation but returned in English, since QT_TRANSLATE_NOOP leaves its
 * text as it is.
 */
#include "ConfigText.h"

#include "TALU_Configurator.h"

QString ConfigText::value(quint32 value)
{
    return QString::asprintf("%d", static_cast<int>(value));
}

quint32 ConfigText::parseValue(const QString& text)
{
    return static_cast<quint32>(text.toLong(nullptr, 10));
}

quint32 ConfigText::parseValueStrict(const QString& text, bool* ok)
{
    bool parsed = false;
    // Read as 64 bits because the accepted range joins the signed and the unsigned 32-bit ranges.
    // "-1" and "4294967295" therefore both pass and give the same word; a refused text gives 0,
    // which only ok tells from a real zero.
    const qint64 number = text.toLongLong(&parsed, 10);
    *ok = parsed && number >= -2147483648LL && number <= 4294967295LL;
    return *ok ? static_cast<quint32>(number) : 0;
}

QString ConfigText::radioId(quint32 highWord, quint32 lowWord)
{
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High word 0x12 and
    // low word 0x3456789A give 00123456789A.
    const unsigned long long id = (static_cast<unsigned long long>(highWord) << 32) + lowWord;
    return QString::asprintf("%012llX", id);
}

QString ConfigText::firmwareVersion(quint16 major, quint16 minor, quint16 patch, quint32 build)
{
    // ConfigurationProfile::parse() insists on exactly eight hexadecimal digits for the build, so
    // the zero padding must stay.
    return QString::asprintf("V%d.%d.%d %08lX", major, minor, patch, static_cast<unsigned long>(build));
}

QString ConfigText::paramName(unsigned int index)
{
    const parameter_s* parameter = ParameterTable::find(index);
    return parameter ? QString::fromLatin1(parameter->name) : QString();
}

QString ConfigText::failureMessage(int failure)
{
    // No default: a new failure kind without its message is a compiler warning. The
    // enumeration's type is int32_t, so any other value converts to it and falls through.
    switch (TALU_Configurator::configFailure_e(failure)) {
    case TALU_Configurator::CONFIG_FAILURE_INVALID_RESPONSE:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Could not communicate with TQN Pro."));
    case TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
            "Could not communicate with TQN Pro.  Make sure that the device is not in firmware "
            "update mode."));
    case TALU_Configurator::CONFIG_FAILURE_OTHER_MODULE:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
            "The module on the port is not the one that was read: its radio identifier differs.  "
            "Nothing was written; read its configuration again."));
    }
    return QString();
}

QString ConfigText::writeAcknowledgedMessage()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
        "Configuration successfully written to flash.  Radio will require a power cycle for the "
        "update to take effect."));
}

QString ConfigText::valueRefusedMessage(const QString& rowName)
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages",
                              "%1 is not a decimal number from -2147483648 to 4294967295.  Nothing was written."))
        .arg(rowName);
}

QString ConfigText::readFirstMessage()
{
    return QStringLiteral(
        QT_TRANSLATE_NOOP("Messages", "Read the configuration from this TQN Pro first.  Nothing was written."));
}

QString ConfigText::configurationBusyMessage()
{
    return QStringLiteral(
        QT_TRANSLATE_NOOP("Messages", "Wait until the configuration command has finished, then press Load again."));
}

QString ConfigText::otherPortNote(const QString& portName, const QString& text)
{
    // Both texts go in with one arg() call, so a percent sign in the port name is not taken for a
    // placeholder.
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "On %1, no longer selected: %2")).arg(portName, text);
}

QString ConfigText::valuesNotShownNote()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "configuration read, not shown."));
}
