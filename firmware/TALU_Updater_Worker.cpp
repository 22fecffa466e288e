/*
 * Carries one firmware update through the bootloader's requests and replies, from judging the file
 * to the module's CRC verdict. update() chooses the file's findings, runSteps() calls the steps in
 * order, and the first step that does not return stepProceeds decides the status code that
 * finish() emits. The steps hand results on through members: identifyHardware() sets variantIndex,
 * which later steps use as an index without checking it again, and loadImage() sets the bytes that
 * transferImage() sends and the CRC that verifyImage() sends. Reordering the steps breaks these
 * dependencies.
 */
#include "TALU_Updater_Worker.h"

#include "FirmwareFileCheck.h"
#include "FirmwareImageCheck.h"
#include "FirmwareImageDecoder.h"
#include "FirmwareKeyStore.h"
#include "SecretMemory.h"

#include <QtEndian>

#include <utility>

namespace {
// Message codes of the bootloader.
constexpr quint8 hardwareTypeRequest = BootloaderLink::hardwareTypeRequest;
constexpr quint8 hardwareTypeReply = BootloaderLink::hardwareTypeReply;
constexpr quint8 versionRequest = 0x15;
constexpr quint8 versionReply = 0x14;
constexpr quint8 flashAddressCommand = 0x42;
constexpr quint8 flashAddressAcknowledge = 0x41;
constexpr quint8 imageSizeCommand = 0x56;
constexpr quint8 imageDataCommand = 0x57;
// Answers the size announcement as well as each data word.
constexpr quint8 dataAcknowledge = 0x53;
// Follows the last word's dataAcknowledge as a message of its own, with no request from here.
constexpr quint8 transferComplete = 0x54;
constexpr quint8 verifyCommand = 0x48;
constexpr quint8 crcMatchReply = 0x47;
constexpr quint8 crcMismatchReply = 0x46;

constexpr int proceed = TALU_Updater_Worker::stepProceeds;
constexpr int wordBytes = FirmwareFileCheck::wordBytes;

// Lowest byte first whatever the host's byte order: 0x08010000 becomes 00 00 01 08.
QByteArray littleEndianWord(quint32 value)
{
    QByteArray bytes(wordBytes, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// valid has to be tested too: a message with a wrong end marker still carries the command byte
// that arrived.
bool isReply(const TaluBLMessage& reply, quint8 code)
{
    return reply.valid && reply.command == code;
}
} // namespace

TALU_Updater_Worker::TALU_Updater_Worker(QString portName, QString fileName)
    : QObject(nullptr)
    , firmwareCRC(0)
    , serialPort(nullptr)
    , variantIndex(-1)
{
    // No key: the file's check reads the one it decodes with, and wipes it.
    for (int row = 0; row < KnownVariants::count; ++row) {
        const knownVariant_s& known = KnownVariants::rows[row];
        HardwareVariant& variant = hardwareVariants[row];
        // The array keeps the table's order, so a row found by KnownVariants::rowOf() indexes
        // both.
        variant = HardwareVariant(KnownVariants::name(row), QByteArray(), known.id);
        variant.flashAddress = known.flashAddress;
        variant.crcPolynomial = known.crcPolynomial;
        variant.crcInitialValue = known.crcInitialValue;
    }
    // The parameters hide the members of the same name, hence this->.
    this->portName = std::move(portName);
    this->fileName = std::move(fileName);
}

TALU_Updater_Worker::~TALU_Updater_Worker()
{
    // finish() has already wiped after an update; this covers a worker whose helpers, such as
    // decryptFile(), were called on their own.
    wipeKeys();
}

void TALU_Updater_Worker::update()
{
    // No percentage equals -1, so the 0 below goes out even when this worker runs a second update.
    lastProgress = -1;
    reportProgress(0);
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Beginning TQN Pro Firmware update")));
    // QFileInfo caches what it reads, and the same object reaches loadImage() and
    // announceImageSize(), so the size compared is the size announced.
    const QFileInfo fileInfo(fileName);
    // The names are compared as text: a shared check made under another spelling of the path is
    // not used, and the file is judged here.
    fileCheck = sharedFile && sharedFile->fileName() == fileName ? sharedFile
                                                                 : std::make_shared<const FirmwareFileCheck>(fileName);
    finish(runSteps(fileInfo));
}

int TALU_Updater_Worker::runSteps(const QFileInfo& fileInfo)
{
    // Comes before the port is opened, so a missing file or a wrong suffix ends the update without
    // sending the module anything.
    int code = checkFile();
    if (code != proceed)
        return code;
    // Drops what an earlier run left, so that a failure before loadImage() does not leave old
    // bytes looking like this update's.
    fileBytes.clear();
    decryptedBytes.clear();
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Opening Serial Port")));
    if (openSerialPort())
        return portOpenFailed;
    code = identifyHardware();
    if (code == proceed)
        code = readBootloaderVersion();
    if (code == proceed)
        code = checkVariantKey();
    if (code == proceed)
        code = sendFlashAddress();
    if (code == proceed)
        code = loadImage(fileInfo);
    if (code == proceed)
        code = announceImageSize(fileInfo);
    if (code == proceed)
        code = transferImage();
    if (code == proceed)
        code = awaitTransferComplete();
    return code == proceed ? verifyImage() : code;
}

// Only existence and suffix can be decided this early. Key and content depend on the variant,
// which is known once the module has named its hardware.
int TALU_Updater_Worker::checkFile() const
{
    const FirmwareFileCheck::fileFindings_s& file = fileCheck->file();
    return file.exists && file.suffixAccepted ? proceed : fileUnusable;
}

int TALU_Updater_Worker::identifyHardware()
{
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Checking hardware type")));
    quint32 hardwareId = 0;
    const int code = exchangeHardwareType(&hardwareId);
    if (code != proceed)
        return code;
    // Stored before the file is judged: after fileForOtherVariant, hardwareIdentified() is still
    // true, while an unknown identifier stores -1.
    variantIndex = findVariant(hardwareId);
    if (variantIndex < 0)
        return unknownHardware;
    if (!fileCheck->variants().at(variantIndex).allowed)
        return fileForOtherVariant;
    return proceed;
}

int TALU_Updater_Worker::exchangeHardwareType(quint32* hardwareId)
{
    TaluBLMessage reply;
    const int code = exchangeWithBootloader(hardwareTypeRequest, hardwareTypeReply, 4, reply);
    // The minimum payload of 4 keeps this read in bounds. The bytes E9 1D 55 3C give 0x3C551DE9,
    // the first row's identifier. On failure hardwareId is left untouched.
    if (code == proceed)
        *hardwareId = qFromLittleEndian<quint32>(reply.payload.constData());
    return code;
}

int TALU_Updater_Worker::readBootloaderVersion()
{
    TaluBLMessage reply;
    const int code = exchangeWithBootloader(versionRequest, versionReply, 3, reply);
    if (code != proceed)
        return code;
    // char may be signed, so without the cast a byte of 0x80 or more would turn into a negative
    // number.
    const auto byteAt = [&reply](int index) { return static_cast<unsigned char>(reply.payload.at(index)); };
    // The reply holds the numbers in the opposite order to the constructor's arguments: a payload
    // of 03 02 01 is passed as 1, 2, 3.
    bootloaderVersion = VersionNumber(byteAt(2), byteAt(1), byteAt(0));
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Bootloader version: V.%1.%2.%3 (%4)"))
                              .arg(bootloaderVersion.major)
                              .arg(bootloaderVersion.minor)
                              .arg(bootloaderVersion.patch)
                              .arg(hardwareVariants[variantIndex].name));
    return proceed;
}

// Without a key the module would get the whole file only to refuse its CRC.
int TALU_Updater_Worker::checkVariantKey()
{
    const FirmwareFileCheck::variantFindings_s& variant = fileCheck->variants().at(variantIndex);
    if (variant.keyConfigured)
        return proceed;
    // A malformed key and an absent one both end in fileUnusable; only this text tells the user
    // which it was.
    emit updateStatusText(variant.keyMalformed
            ? FirmwareKeyStore::malformedKeyMessage(variant.name)
            : QStringLiteral(QT_TRANSLATE_NOOP("Messages", "No firmware key for %1")).arg(variant.name));
    return fileUnusable;
}

int TALU_Updater_Worker::sendFlashAddress()
{
    const quint32 address = hardwareVariants[variantIndex].flashAddress;
    const int code = exchangeExpecting(flashAddressCommand, littleEndianWord(address), flashAddressAcknowledge);
    if (code != proceed)
        return code;
    // transferProgress() also gives 5 for word 0, so the bar continues from here and
    // reportProgress() drops the repeat.
    reportProgress(5);
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Reading firmware file")));
    return proceed;
}

int TALU_Updater_Worker::loadImage(const QFileInfo& fileInfo)
{
    // The bytes and the image as judged: what was checked is what is sent.
    const FirmwareFileCheck::variantFindings_s& variant = fileCheck->variants().at(variantIndex);
    // Two forms of the same firmware are kept: fileBytes, as stored in the file, is what gets
    // sent, while the decoded image supplies the CRC and the length for the progress.
    fileBytes = fileCheck->fileBytes();
    if (fileBytes.isEmpty() || !variant.decoded)
        return fileUnusable;
    decryptedBytes = variant.image;
    firmwareCRC = variant.crc;
    // The size announced below comes from the file's metadata: it must still
    // describe the bytes that were read, or the module would expect another length.
    if (decryptedBytes.size() % wordBytes != 0 || fileInfo.size() != fileBytes.size())
        return fileUnusable;
    return checkImage();
}

// A file under another key decodes on the module just as here, so the CRC would match and the
// module be left with firmware that cannot start.
int TALU_Updater_Worker::checkImage()
{
    // Forcing skips only the plausibility verdict; the variant, key, decoding and size checks have
    // already passed by now.
    if (forceImage)
        return proceed;
    const FirmwareFileCheck::variantFindings_s& variant = fileCheck->variants().at(variantIndex);
    if (variant.imageCheck.plausible())
        return proceed;
    emit updateStatusText(FirmwareImageCheck::workerRefusal(variant.name, variant.imageCheck));
    return fileUnusable;
}

int TALU_Updater_Worker::announceImageSize(const QFileInfo& fileInfo)
{
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Setting up firmware transfer")));
    // loadImage() has found this equal to fileBytes.size(), so the module is told the length that
    // transferImage() walks through.
    const quint32 size = static_cast<quint32>(fileInfo.size());
    return exchangeExpecting(imageSizeCommand, littleEndianWord(size), dataAcknowledge);
}

int TALU_Updater_Worker::transferImage()
{
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Sending file to TQN Pro")));
    const qint64 imageLength = decryptedBytes.size();
    const char* words = fileBytes.constData();
    // The file's length is a multiple of 4 here (loadImage), so every word is whole.
    for (qint64 k = 0; wordBytes * k < fileBytes.size(); ++k) {
        if (link.send(imageDataCommand, words + wordBytes * k, wordBytes))
            return sendFailed;
        // Each word waits for its acknowledge before the next goes out. A failed one ends the
        // whole update, as the loop does not go back to a word.
        if (!link.receiveReply(dataAcknowledge))
            return unexpectedReply;
        reportProgress(transferProgress(k, imageLength));
    }
    return proceed;
}

int TALU_Updater_Worker::awaitTransferComplete()
{
    // transferImage() has consumed the last word's acknowledge, so the next message read here is
    // the completion notice.
    return isReply(receiveBLmessage(), transferComplete) ? proceed : unexpectedReply;
}

int TALU_Updater_Worker::verifyImage()
{
    emit updateStatusText(QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Verifying load")));
    TaluBLMessage reply;
    // exchange() can fail only in sending. An invalid reply fails both tests below and ends as
    // unexpectedReply, not as a CRC mismatch.
    if (exchange(verifyCommand, littleEndianWord(firmwareCRC), reply) != proceed)
        return sendFailed;
    if (isReply(reply, crcMatchReply))
        return updateSucceeded;
    if (isReply(reply, crcMismatchReply))
        return crcMismatch;
    return unexpectedReply;
}

// proceed means only that the request was sent. The reply may still be invalid, so callers have to
// check it; after sendFailed it is unchanged.
int TALU_Updater_Worker::exchange(quint8 command, const QByteArray& payload, TaluBLMessage& reply)
{
    TaluBLMessage request;
    request.command = command;
    request.payload = payload;
    if (sendBLmessage(request))
        return sendFailed;
    reply = receiveBLmessage();
    return proceed;
}

// The first exchanges tell a silent or confused bootloader (code 2) from a wrong answer.
int TALU_Updater_Worker::exchangeWithBootloader(
    quint8 command, quint8 expectedReply, int minimumPayload, TaluBLMessage& reply)
{
    if (exchange(command, QByteArray(), reply) != proceed)
        return sendFailed;
    if (!reply.valid)
        return bootloaderSilent;
    if (reply.command != expectedReply)
        return unexpectedReply;
    // Callers index the payload up to minimumPayload without checking, so a reply with the right
    // code but too few bytes must stop here.
    return reply.payload.size() < minimumPayload ? bootloaderSilent : proceed;
}

int TALU_Updater_Worker::exchangeExpecting(quint8 command, const QByteArray& payload, quint8 expectedReply)
{
    TaluBLMessage reply;
    if (exchange(command, payload, reply) != proceed)
        return sendFailed;
    return isReply(reply, expectedReply) ? proceed : unexpectedReply;
}

void TALU_Updater_Worker::finish(int code)
{
    // The port and its lock are given up before the signal, so a receiver that reacts at once does
    // not find this worker still holding them.
    closeSerialPort();
    wipeKeys();
    emit statusCode(code);
}

void TALU_Updater_Worker::closeSerialPort()
{
    // Close first: with the lock released earlier, another holder could reach for the port while
    // it is still open here.
    link.close();
    sequenceLock.reset();
}

void TALU_Updater_Worker::wipeKeys()
{
    // The update is over: no key stays in memory for a later crash or swap to give away.
    SecretMemory::wipe(decryptionKey);
    for (HardwareVariant& variant : hardwareVariants)
        SecretMemory::wipe(variant.key);
}

bool TALU_Updater_Worker::openSerialPort()
{
    return link.open(portName, sequenceLock.get());
}

bool TALU_Updater_Worker::sendBLmessage(TaluBLMessage message)
{
    return link.send(message.command, message.payload.constData(), message.payload.size());
}

TaluBLMessage TALU_Updater_Worker::receiveBLmessage()
{
    return link.receive();
}

// Each value goes to the window's thread; repeating one would only wake it for nothing.
void TALU_Updater_Worker::reportProgress(int percentage)
{
    if (percentage == lastProgress)
        return;
    lastProgress = percentage;
    emit updateProgress(percentage);
}

int TALU_Updater_Worker::findVariant(unsigned int id)
{
    return KnownVariants::rowOf(id);
}

bool TALU_Updater_Worker::copyFileBytes(QString fileName)
{
    // readFile() reports success, this helper failure, hence the negation. update() does not come
    // through here; loadImage() takes the bytes from fileCheck.
    return !FirmwareFileCheck::readFile(fileName, &fileBytes);
}

void TALU_Updater_Worker::decryptFile(QByteArray hexKey)
{
    decryptionKey = QByteArray::fromHex(hexKey);
    // The image is appended, so decryptedBytes must be cleared before a second call. The decoder
    // takes the hexadecimal text, not the binary key stored above.
    decryptedBytes.append(decrypt_firmware_file(fileBytes, hexKey));
}

void TALU_Updater_Worker::generateCRC()
{
    // Without an identified variant there are no CRC parameters, and firmwareCRC keeps its
    // previous value.
    if (variantIndex < 0 || variantIndex >= KnownVariants::count)
        return;
    const HardwareVariant& variant = hardwareVariants[variantIndex];
    firmwareCRC = firmware_image_crc(decryptedBytes, variant.crcPolynomial, variant.crcInitialValue);
}

int TALU_Updater_Worker::transferProgress(qint64 wordIndex, qint64 imageLength)
{
    if (imageLength <= 0)
        return 5;
    // 380 is 95 percent times 4 bytes a word. For a 1000-byte image, word 125 gives 5 + 47500 /
    // 1000 = 52 and the last word, 249, gives 5 + 94 = 99, as the division truncates.
    return static_cast<int>(5 + (380 * wordIndex) / imageLength);
}
