#ifndef BOOTLOADERMODULE_H
#define BOOTLOADERMODULE_H

#include "WireFormat.h"

// The module's bootloader: hardware type, version, flash address, image transfer and the
// CRC check of the decrypted image.
class BootloaderModule {
public:
    struct Outcome {
        QList<ModuleReply> replies; // the answer, then possibly the transfer-complete message
        bool verifiedMatch = false; // a verify request was answered with CRC match
    };

    Outcome handle(quint8 command, const QByteArray& payload);

    // CRC-32/MPEG-2 of the image that `encrypted` decrypts to under `hexKey`.
    static quint32 imageCrc(const QByteArray& encrypted, const QByteArray& hexKey);

    void setHardwareId(quint32 id) { m_hardwareId = id; }
    void setVersion(quint8 major, quint8 minor, quint8 patch);
    void setVariantKey(const QByteArray& hexKey) { m_hexKey = hexKey; }
    QByteArray receivedImage() const { return m_image; }
    quint32 announcedImageSize() const { return m_announcedSize; }
    quint32 flashAddress() const { return m_flashAddress; }

private:
    ModuleReply reply(quint8 code, const QByteArray& payload = {}) const;
    ModuleReply reject() const;
    Outcome imageData(const QByteArray& payload);
    ModuleReply verify(const QByteArray& payload, bool& match) const;

    quint8 m_command = 0;
    quint32 m_hardwareId = ModuleEmulator::hardwareIdNA;
    quint8 m_major = 1;
    quint8 m_minor = 4;
    quint8 m_patch = 2;
    QByteArray m_hexKey;
    quint32 m_flashAddress = 0;
    quint32 m_announcedSize = 0;
    bool m_sizeAnnounced = false;
    QByteArray m_image;
};

#endif // BOOTLOADERMODULE_H
