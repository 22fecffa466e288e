/*
 * Plays the bootloader's side of a firmware transfer, one command at a time. A size command opens
 * the transfer, data commands then add one word each to the stored image, and a verify command
 * compares the CRC of the decrypted image with the one the host sends. The image, its announced
 * size and the flash address stay in the object between calls, so the order of commands matters.
 */
#include "BootloaderModule.h"

#include "Crc.h"
#include "FirmwareFile.h"

namespace {
constexpr quint8 hardwareTypeRequest = 0x0F;
constexpr quint8 hardwareTypeReply = 0x0E;
constexpr quint8 versionRequest = 0x15;
constexpr quint8 versionReply = 0x14;
constexpr quint8 flashAddressCommand = 0x42;
constexpr quint8 flashAddressAck = 0x41;
constexpr quint8 imageSizeCommand = 0x56;
constexpr quint8 imageDataCommand = 0x57;
constexpr quint8 dataAck = 0x53;
constexpr quint8 verifyCommand = 0x48;
constexpr quint8 crcMatch = 0x47;
constexpr quint8 crcMismatch = 0x46;
constexpr quint32 crcPolynomial = 0x04C11DB7;
constexpr quint32 crcInitialValue = 0xFFFFFFFF;
constexpr int wordSize = 4;

} // namespace

BootloaderModule::Outcome BootloaderModule::handle(quint8 command, const QByteArray& payload)
{
    // Stored before any reply is built, because reply() puts it into each answer as the command
    // being answered.
    m_command = command;
    Outcome outcome;
    const bool wordPayload = payload.size() == wordSize;
    switch (command) {
    case hardwareTypeRequest: {
        QByteArray id;
        WireFormat::appendWord(id, m_hardwareId);
        outcome.replies << reply(hardwareTypeReply, id);
        break;
    }
    case versionRequest: {
        QByteArray version;
        // Patch goes first: the default version 1.4.2 is sent as the bytes 2, 4, 1.
        version.append(char(m_patch)).append(char(m_minor)).append(char(m_major));
        outcome.replies << reply(versionReply, version);
        break;
    }
    case flashAddressCommand:
        if (wordPayload)
            m_flashAddress = WireFormat::word(payload, 0);
        outcome.replies << (wordPayload ? reply(flashAddressAck) : reject());
        break;
    case imageSizeCommand:
        if (wordPayload) {
            m_announcedSize = WireFormat::word(payload, 0);
            m_sizeAnnounced = true;
            // A new size starts the transfer over; bytes left from an earlier image would
            // otherwise count towards it.
            m_image.clear();
        }
        outcome.replies << (wordPayload ? reply(dataAck) : reject());
        break;
    case imageDataCommand:
        outcome = imageData(payload);
        break;
    case verifyCommand:
        // verify() sets verifiedMatch through its reference parameter, so the caller learns the
        // result without decoding the reply.
        outcome.replies << (wordPayload ? verify(payload, outcome.verifiedMatch) : reject());
        break;
    default:
        outcome.replies << reject();
    }
    return outcome;
}

quint32 BootloaderModule::imageCrc(const QByteArray& encrypted, const QByteArray& hexKey)
{
    const QByteArray image = FirmwareFile::crypt(encrypted, hexKey);
    return accumulate_crc32(
        crcPolynomial, crcInitialValue, reinterpret_cast<const uint8_t*>(image.constData()), uint32_t(image.size()));
}

void BootloaderModule::setVersion(quint8 major, quint8 minor, quint8 patch)
{
    m_major = major;
    m_minor = minor;
    m_patch = patch;
}

ModuleReply BootloaderModule::reply(quint8 code, const QByteArray& payload) const
{
    return { code, payload, m_command };
}

ModuleReply BootloaderModule::reject() const
{
    return reply(ModuleEmulator::bootloaderRejectCode);
}

BootloaderModule::Outcome BootloaderModule::imageData(const QByteArray& payload)
{
    Outcome outcome;
    // With 8 bytes announced, the second word fits (4 + 4) and a third is refused (8 + 4). The sum
    // is taken in 64 bits, so a size near the 32-bit limit cannot make it wrap.
    const bool fits = m_sizeAnnounced && payload.size() == wordSize
        && quint64(m_image.size()) + wordSize <= quint64(m_announcedSize);
    if (!fits) {
        outcome.replies << reject();
        return outcome;
    }
    m_image.append(payload);
    outcome.replies << reply(dataAck);
    // The last word gets two replies, the acknowledgement first. The completion message carries
    // its own code in place of m_command.
    if (quint32(m_image.size()) == m_announcedSize)
        outcome.replies << ModuleReply { ModuleEmulator::transferCompleteCode, {},
            ModuleEmulator::transferCompleteCode };
    return outcome;
}

ModuleReply BootloaderModule::verify(const QByteArray& payload, bool& match) const
{
    // Without a key of its own the module cannot decrypt, so nothing can match.
    match = !m_hexKey.isEmpty() && imageCrc(m_image, m_hexKey) == WireFormat::word(payload, 0);
    return reply(match ? crcMatch : crcMismatch);
}
