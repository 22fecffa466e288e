#include "TALU_Updater_Worker.h"

#include "FirmwareImageCheck.h"
#include "FirmwareImageDecoder.h"
#include "FirmwareKeyStore.h"
#include "SecretMemory.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace {
// Message codes of the bootloader.
constexpr quint8 hardwareTypeRequest = 0x0F;
constexpr quint8 hardwareTypeReply = 0x0E;
constexpr quint8 versionRequest = 0x15;
constexpr quint8 versionReply = 0x14;
constexpr quint8 flashAddressCommand = 0x42;
constexpr quint8 flashAddressAcknowledge = 0x41;
constexpr quint8 imageSizeCommand = 0x56;
constexpr quint8 imageDataCommand = 0x57;
constexpr quint8 dataAcknowledge = 0x53;
constexpr quint8 transferComplete = 0x54;
constexpr quint8 verifyCommand = 0x48;
constexpr quint8 crcMatchReply = 0x47;
constexpr quint8 crcMismatchReply = 0x46;

constexpr int proceed = TALU_Updater_Worker::stepProceeds;
constexpr int wordBytes = TALU_Updater_Worker::wordBytes;
constexpr qint32 baudRate = 921600;
constexpr int headerBytes = 3; // start marker, command, payload length

QByteArray littleEndianWord(quint32 value)
{
    QByteArray bytes(wordBytes, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

bool isReply(const TaluBLMessage& reply, quint8 code)
{
    return reply.valid && reply.command == code;
}

// A whole message as read: header, payload, end marker.
bool hasMarkers(const char* bytes)
{
    const int length = static_cast<quint8>(bytes[2]);
    return static_cast<quint8>(bytes[0]) == TaluBLMessage::startMarker
        && static_cast<quint8>(bytes[headerBytes + length]) == TaluBLMessage::endMarker;
}
} // namespace

TALU_Updater_Worker::TALU_Updater_Worker(QString portName, QString fileName)
    : QObject(nullptr)
    , firmwareCRC(0)
    , serialPort(nullptr)
    , variantIndex(-1)
{
    const FirmwareKeyStore keys;
    for (int row = 0; row < KnownVariants::count; ++row) {
        const knownVariant_s& known = KnownVariants::rows[row];
        const QString name = KnownVariants::name(row);
        HardwareVariant& variant = hardwareVariants[row];
        variant = HardwareVariant(name, keys.key(name), known.id);
        variant.flashAddress = known.flashAddress;
        variant.crcPolynomial = known.crcPolynomial;
        variant.crcInitialValue = known.crcInitialValue;
    }
    this->portName = std::move(portName);
    this->fileName = std::move(fileName);
}

TALU_Updater_Worker::~TALU_Updater_Worker() = default;

void TALU_Updater_Worker::update()
{
    lastProgress = -1;
    reportProgress(0);
    emit updateStatusText(QStringLiteral("Beginning TQN Pro Firmware update"));
    const QFileInfo fileInfo(fileName);
    finish(runSteps(fileInfo));
}

int TALU_Updater_Worker::runSteps(const QFileInfo& fileInfo)
{
    int code = checkFile(fileInfo);
    if (code != proceed)
        return code;
    fileBytes.clear();
    decryptedBytes.clear();
    emit updateStatusText(QStringLiteral("Opening Serial Port"));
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

int TALU_Updater_Worker::checkFile(const QFileInfo& fileInfo) const
{
    if (!fileInfo.exists())
        return fileUnusable;
    if (!hasFirmwareSuffix(fileInfo))
        return fileUnusable;
    return proceed;
}

int TALU_Updater_Worker::identifyHardware()
{
    emit updateStatusText(QStringLiteral("Checking hardware type"));
    quint32 hardwareId = 0;
    const int code = exchangeHardwareType(&hardwareId);
    if (code != proceed)
        return code;
    variantIndex = findVariant(hardwareId);
    if (variantIndex < 0)
        return unknownHardware;
    if (!fileNameFitsVariant(variantIndex))
        return fileForOtherVariant;
    return proceed;
}

int TALU_Updater_Worker::exchangeHardwareType(quint32* hardwareId)
{
    TaluBLMessage reply;
    const int code = exchangeWithBootloader(hardwareTypeRequest, hardwareTypeReply, 4, reply);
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
    const auto byteAt = [&reply](int index) { return static_cast<unsigned char>(reply.payload.at(index)); };
    bootloaderVersion = VersionNumber(byteAt(2), byteAt(1), byteAt(0));
    const QByteArray variantName = hardwareVariants[variantIndex].name.toUtf8();
    emit updateStatusText(QString::asprintf("Bootloader version: V.%d.%d.%d (%s)", bootloaderVersion.major,
        bootloaderVersion.minor, bootloaderVersion.patch, variantName.constData()));
    return proceed;
}

int TALU_Updater_Worker::checkVariantKey()
{
    if (hasVariantKey(variantIndex))
        return proceed;
    const HardwareVariant& variant = hardwareVariants[variantIndex];
    emit updateStatusText(variant.key.isEmpty() ? QStringLiteral("No firmware key for ") + variant.name
                                                : FirmwareKeyStore::malformedKeyMessage(variant.name));
    return fileUnusable;
}

int TALU_Updater_Worker::sendFlashAddress()
{
    const quint32 address = hardwareVariants[variantIndex].flashAddress;
    const int code = exchangeExpecting(flashAddressCommand, littleEndianWord(address), flashAddressAcknowledge);
    if (code != proceed)
        return code;
    reportProgress(5);
    emit updateStatusText(QStringLiteral("Reading firmware file"));
    return proceed;
}

int TALU_Updater_Worker::loadImage(const QFileInfo& fileInfo)
{
    if (copyFileBytes(fileName))
        return fileUnusable;
    decryptFile(hardwareVariants[variantIndex].key);
    generateCRC();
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
    if (forceImage)
        return proceed;
    const HardwareVariant& variant = hardwareVariants[variantIndex];
    const FirmwareImageCheck::result_s image = FirmwareImageCheck::check(decryptedBytes, variant.flashAddress);
    if (image.plausible())
        return proceed;
    emit updateStatusText(FirmwareImageCheck::workerRefusal(variant.name, image));
    return fileUnusable;
}

int TALU_Updater_Worker::announceImageSize(const QFileInfo& fileInfo)
{
    emit updateStatusText(QStringLiteral("Setting up firmware transfer"));
    const quint32 size = static_cast<quint32>(fileInfo.size());
    return exchangeExpecting(imageSizeCommand, littleEndianWord(size), dataAcknowledge);
}

int TALU_Updater_Worker::transferImage()
{
    emit updateStatusText(QStringLiteral("Sending file to TQN Pro"));
    const qint64 imageLength = decryptedBytes.size();
    const char* words = fileBytes.constData();
    // The file's length is a multiple of 4 here (loadImage), so every word is whole.
    for (qint64 k = 0; wordBytes * k < fileBytes.size(); ++k) {
        if (writeMessage(imageDataCommand, words + wordBytes * k, wordBytes))
            return sendFailed;
        if (!receiveReply(dataAcknowledge))
            return unexpectedReply;
        reportProgress(transferProgress(k, imageLength));
    }
    return proceed;
}

int TALU_Updater_Worker::awaitTransferComplete()
{
    return isReply(receiveBLmessage(), transferComplete) ? proceed : unexpectedReply;
}

int TALU_Updater_Worker::verifyImage()
{
    emit updateStatusText(QStringLiteral("Verifying load"));
    TaluBLMessage reply;
    if (exchange(verifyCommand, littleEndianWord(firmwareCRC), reply) != proceed)
        return sendFailed;
    if (isReply(reply, crcMatchReply))
        return updateSucceeded;
    if (isReply(reply, crcMismatchReply))
        return crcMismatch;
    return unexpectedReply;
}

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
    closeSerialPort();
    wipeKeys();
    emit statusCode(code);
}

void TALU_Updater_Worker::closeSerialPort()
{
    if (serialPort.isOpen())
        serialPort.close();
    portLock.release();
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
    serialPort.setPortName(portName);
    serialPort.setBaudRate(baudRate, QSerialPort::AllDirections);
    serialPort.setParity(QSerialPort::NoParity);
    serialPort.setDataBits(QSerialPort::Data8);
    serialPort.setStopBits(QSerialPort::OneStop);
    serialPort.setFlowControl(QSerialPort::NoFlowControl);
    // Locked before the open, which applies the settings: a port another program uses is left
    // as it is. Held until the port is closed.
    if (!portLock.acquireFor(portName, sequenceLock.get()))
        return true;
    if (serialPort.open(QIODevice::ReadWrite))
        return false;
    portLock.release();
    return true;
}

bool TALU_Updater_Worker::sendBLmessage(TaluBLMessage message)
{
    return writeMessage(message.command, message.payload.constData(), message.payload.size());
}

bool TALU_Updater_Worker::writeMessage(quint8 command, const char* payload, int length)
{
    // An over-long payload cannot be framed: refuse it rather than send a
    // message whose length byte disagrees with its content.
    if (length > maxPayloadBytes || !serialPort.isOpen())
        return true;
    requestBytes[0] = static_cast<char>(TaluBLMessage::startMarker);
    requestBytes[1] = static_cast<char>(command);
    requestBytes[2] = static_cast<char>(length);
    std::memcpy(requestBytes + headerBytes, payload, static_cast<size_t>(length));
    requestBytes[headerBytes + length] = static_cast<char>(TaluBLMessage::endMarker);
    const qint64 size = headerBytes + length + 1;
    if (serialPort.write(requestBytes, size) < size)
        return true;
    // Hand the bytes to the line at once; only a line that does not take them all
    // needs the wait, which then tells a stalled line from a slow one.
    if (!serialPort.flush())
        serialPort.clearError();
    if (serialPort.bytesToWrite() == 0)
        return false;
    return !serialPort.waitForBytesWritten(linkTimeoutMs);
}

TaluBLMessage TALU_Updater_Worker::receiveBLmessage()
{
    TaluBLMessage message;
    char bytes[largestMessageBytes];
    const ReadStage stage = readMessage(bytes);
    if (stage == ReadStage::nothing)
        return message;
    message.startByte = static_cast<quint8>(bytes[0]);
    message.command = static_cast<quint8>(bytes[1]);
    if (stage == ReadStage::header)
        return message;
    const int length = static_cast<quint8>(bytes[2]);
    message.payload = QByteArray(bytes + headerBytes, length);
    message.endByte = static_cast<quint8>(bytes[headerBytes + length]);
    message.valid = hasMarkers(bytes);
    return message;
}

// The transfer's acknowledge, read in place: only its markers and code matter.
bool TALU_Updater_Worker::receiveReply(quint8 expectedReply)
{
    char bytes[largestMessageBytes];
    return readMessage(bytes) == ReadStage::whole && hasMarkers(bytes)
        && static_cast<quint8>(bytes[1]) == expectedReply;
}

// A reply may reach the host in pieces (USB bridges hand bytes over on their own
// timer): the whole message has the one time-out, counted from the start.
TALU_Updater_Worker::ReadStage TALU_Updater_Worker::readMessage(char* bytes)
{
    // A port that closed itself after losing the line has nothing to wait for.
    if (!serialPort.isOpen())
        return ReadStage::nothing;
    QElapsedTimer clock;
    clock.start();
    if (!waitForBytes(headerBytes, clock) || serialPort.read(bytes, headerBytes) < headerBytes)
        return ReadStage::nothing;
    const int rest = static_cast<quint8>(bytes[2]) + 1;
    if (!waitForBytes(rest, clock) || serialPort.read(bytes + headerBytes, rest) < rest)
        return ReadStage::header;
    return ReadStage::whole;
}

bool TALU_Updater_Worker::waitForBytes(qint64 count, const QElapsedTimer& clock)
{
    while (serialPort.bytesAvailable() < count) {
        const qint64 leftMs = linkTimeoutMs - clock.elapsed();
        if (leftMs <= 0 || !serialPort.waitForReadyRead(static_cast<int>(leftMs)))
            return false;
    }
    return true;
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
    for (int row = 0; row < KnownVariants::count; ++row) {
        if (id == hardwareVariants[row].id)
            return row;
    }
    return -1;
}

bool TALU_Updater_Worker::copyFileBytes(QString fileName)
{
    if (sharedFile && sharedFile->fileName() == fileName) {
        fileBytes = sharedFile->fileBytes();
        return fileBytes.isEmpty();
    }
    return !SharedFirmwareFile::readRegularFile(fileName, &fileBytes);
}

void TALU_Updater_Worker::decryptFile(QByteArray hexKey)
{
    decryptionKey = QByteArray::fromHex(hexKey);
    // Appending to an empty array shares the decrypted buffer instead of copying it.
    const bool bytesShared = sharedFile && fileBytes.constData() == sharedFile->fileBytes().constData();
    decryptedBytes.append(bytesShared ? sharedFile->image(hexKey) : decrypt_firmware_file(fileBytes, hexKey));
}

void TALU_Updater_Worker::generateCRC()
{
    if (variantIndex < 0 || variantIndex >= KnownVariants::count)
        return;
    const HardwareVariant& variant = hardwareVariants[variantIndex];
    firmwareCRC = firmware_image_crc(decryptedBytes, variant.crcPolynomial, variant.crcInitialValue);
}

int TALU_Updater_Worker::transferProgress(qint64 wordIndex, qint64 imageLength)
{
    if (imageLength <= 0)
        return 5;
    return static_cast<int>(5 + (380 * wordIndex) / imageLength);
}

QString TALU_Updater_Worker::baseName(const QString& path)
{
    const QString afterBackslash = path.split(QLatin1Char('\\')).last();
    return afterBackslash.split(QLatin1Char('/')).last();
}

bool TALU_Updater_Worker::hasFirmwareSuffix(const QFileInfo& fileInfo)
{
    return fileInfo.suffix().compare(QLatin1String("enc"), Qt::CaseInsensitive) == 0;
}

bool TALU_Updater_Worker::hasVariantKey(int index) const
{
    return FirmwareKeyStore::decodesToKey(hardwareVariants[index].key);
}

bool TALU_Updater_Worker::fileNameFitsVariant(int index) const
{
    return namesRulingOut(index).isEmpty();
}

QStringList TALU_Updater_Worker::namesRulingOut(int index) const
{
    const QString name = baseName(fileName);
    QStringList names;
    for (int row = 0; row < KnownVariants::count; ++row) {
        if (row != index && name.indexOf(hardwareVariants[row].name, 0, Qt::CaseSensitive) >= 0)
            names.append(hardwareVariants[row].name);
    }
    return names;
}
