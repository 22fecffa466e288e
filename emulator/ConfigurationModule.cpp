/*
 * Emulates the module's configuration mode on two parameter tables. Requests read and change the
 * working table; the commit command copies it to the flash table, and a reset copies it back,
 * dropping whatever was not committed. Each request passes through one dispatcher, which returns
 * the replies and, for a jump to the bootloader, a flag for the caller to act on. Requests that
 * are too short or out of range are refused without changing either table.
 */
#include "ConfigurationModule.h"

#include <algorithm>

namespace {
constexpr int count = ModuleEmulator::paramCount;

bool validIndex(quint32 index)
{
    return index < quint32(count);
}

// first + count computed wide, so that huge words cannot wrap into range.
bool validRange(quint32 first, quint32 length)
{
    // With first 0xFFFFFFFF and length 2, a 32-bit sum would be 1 and pass. A length of 0 passes
    // as long as first is not above count.
    return quint64(first) + quint64(length) <= quint64(count);
}
} // namespace

ConfigurationModule::ConfigurationModule()
{
    load(ModuleEmulator::defaultValues);
    // Both tables start out equal, so a reset before the first commit brings back the defaults.
    std::copy(m_working, m_working + count, m_flash);
}

ConfigurationModule::Outcome ConfigurationModule::handle(quint8 command, const QByteArray& payload)
{
    m_command = command;
    const quint8 reject = ModuleEmulator::configRejectCode;
    Outcome outcome;
    // No default: a command added to command_e without its handling is a compiler warning.
    // Every other code, the acknowledge code included, is refused below.
    switch (command_e(command)) {
    case setParamCommand:
        outcome.replies << setOne(payload);
        return outcome;
    case readParamCommand:
        outcome.replies << readOne(payload);
        return outcome;
    case readRangeCommand:
        outcome.replies << readRange(payload);
        return outcome;
    case setRangeCommand:
        outcome.replies << setRange(payload);
        return outcome;
    case commitCommand:
        // The one command that writes m_flash; the set, defaults and preset commands change only
        // m_working.
        std::copy(m_working, m_working + count, m_flash);
        outcome.replies << reply(ModuleEmulator::ackCode);
        return outcome;
    case configVersionCommand: {
        QByteArray version;
        WireFormat::appendWord(version, m_configVersion);
        outcome.replies << reply(configVersionCommand, version);
        return outcome;
    }
    case firmwareVersionCommand:
        outcome.replies << firmwareVersion();
        return outcome;
    case defaultsCommand:
        load(ModuleEmulator::defaultValues);
        outcome.replies << reply(ModuleEmulator::ackCode);
        return outcome;
    case presetCommand:
        outcome.replies << loadPreset(payload);
        return outcome;
    case jumpToBootloaderCommand:
        if (m_answerJump)
            outcome.replies << reply(ModuleEmulator::ackCode);
        // Set whether or not the jump is answered; with m_answerJump off, this flag is all the
        // outcome holds.
        outcome.jumpToBootloader = true;
        return outcome;
    }
    outcome.replies << reply(reject);
    return outcome;
}

quint32 ConfigurationModule::param(int index) const
{
    // An index out of range reads as 0, the same as a parameter that holds 0.
    return index >= 0 && index < count ? m_working[index] : 0;
}

void ConfigurationModule::setParam(int index, quint32 value)
{
    if (index >= 0 && index < count)
        m_working[index] = value;
}

quint32 ConfigurationModule::flashParam(int index) const
{
    return index >= 0 && index < count ? m_flash[index] : 0;
}

void ConfigurationModule::setFlashParam(int index, quint32 value)
{
    // Leaves m_working alone; the value shows there only after resetFromFlash().
    if (index >= 0 && index < count)
        m_flash[index] = value;
}

void ConfigurationModule::resetFromFlash()
{
    load(m_flash);
}

void ConfigurationModule::setFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build)
{
    m_patch = patch;
    m_minor = minor;
    m_major = major;
    m_build = build;
}

void ConfigurationModule::setUpdatedFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build)
{
    // Only kept for later: the version request goes on reporting the old numbers until
    // bootUpdate() runs.
    m_updatedVersion = { patch, minor, major, build };
    m_hasUpdatedVersion = true;
}

void ConfigurationModule::bootUpdate()
{
    // Uncommitted parameters are lost here, as in a plain reset. The stored version is not
    // cleared, so a later call applies it again.
    resetFromFlash();
    if (m_hasUpdatedVersion)
        setFirmwareVersion(
            m_updatedVersion.patch, m_updatedVersion.minor, m_updatedVersion.major, m_updatedVersion.build);
}

ModuleReply ConfigurationModule::reply(quint8 code, const QByteArray& payload) const
{
    return { code, payload, m_command };
}

ModuleReply ConfigurationModule::setOne(const QByteArray& payload)
{
    // The value comes before the index here, the reverse of the pairs in readOne(), readRange()
    // and setRange().
    const quint32 value = WireFormat::word(payload, 0);
    const quint32 index = WireFormat::word(payload, 4);
    if (payload.size() < 8 || !validIndex(index))
        return reply(ModuleEmulator::configRejectCode);
    m_working[index] = value;
    return reply(ModuleEmulator::ackCode);
}

ModuleReply ConfigurationModule::readOne(const QByteArray& payload) const
{
    const quint32 index = WireFormat::word(payload, 0);
    if (payload.size() < 4 || !validIndex(index))
        return reply(ModuleEmulator::configRejectCode);
    QByteArray pair;
    WireFormat::appendWord(pair, index);
    WireFormat::appendWord(pair, m_working[index]);
    return reply(readParamCommand, pair);
}

ModuleReply ConfigurationModule::readRange(const QByteArray& payload) const
{
    const quint32 first = WireFormat::word(payload, 0);
    const quint32 length = WireFormat::word(payload, 4);
    if (payload.size() < 8 || !validRange(first, length))
        return reply(ModuleEmulator::configRejectCode);
    QByteArray pairs;
    // first + length cannot wrap, since validRange() has limited it to count. A length of 0 gives
    // an acknowledged read with no pairs.
    for (quint32 index = first; index < first + length; ++index) {
        WireFormat::appendWord(pairs, index);
        WireFormat::appendWord(pairs, m_working[index]);
    }
    return reply(readRangeCommand, pairs);
}

ModuleReply ConfigurationModule::setRange(const QByteArray& payload)
{
    const quint32 first = WireFormat::word(payload, 0);
    const quint32 length = WireFormat::word(payload, 4);
    // validRange() has to come before the size check: 8 + 8 * length is computed in 32 bits, and a
    // length of 0x20000000 would wrap it to 8. Three pairs need 8 + 24 = 32 bytes.
    if (payload.size() < 8 || !validRange(first, length) || payload.size() < int(8 + 8 * length))
        return reply(ModuleEmulator::configRejectCode);
    // Every pair is checked before the first is stored: a refused request changes nothing.
    for (quint32 j = 0; j < length; ++j) {
        // Each pair carries its own index, and that index decides where the value goes, so it
        // needs its own check.
        if (!validIndex(WireFormat::word(payload, int(8 + 8 * j))))
            return reply(ModuleEmulator::configRejectCode);
    }
    // Pair 1 has its index at byte 16 and its value at byte 20. When an index occurs twice, the
    // later pair wins.
    for (quint32 j = 0; j < length; ++j)
        m_working[WireFormat::word(payload, int(8 + 8 * j))] = WireFormat::word(payload, int(12 + 8 * j));
    return reply(ModuleEmulator::ackCode);
}

ModuleReply ConfigurationModule::loadPreset(const QByteArray& payload)
{
    const quint32 preset = WireFormat::word(payload, 0);
    // Presets 0 and 1 are accepted; the check also keeps the lookup in presetValues within those
    // two.
    if (payload.size() < 4 || preset > 1)
        return reply(ModuleEmulator::configRejectCode);
    load(ModuleEmulator::presetValues[preset]);
    return reply(ModuleEmulator::ackCode);
}

ModuleReply ConfigurationModule::firmwareVersion() const
{
    QByteArray version;
    // The 16-bit patch goes low byte first: 258 is sent as 2, 1. Minor, major and the build word
    // follow.
    version.append(char(m_patch & 0xFF));
    version.append(char(m_patch >> 8));
    version.append(char(m_minor));
    version.append(char(m_major));
    WireFormat::appendWord(version, m_build);
    return reply(firmwareVersionCommand, version);
}

void ConfigurationModule::load(const quint32* values)
{
    // Reads count words from values, so the table passed in must be at least that long.
    std::copy(values, values + count, m_working);
}
