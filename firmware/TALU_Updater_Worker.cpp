#include "TALU_Updater_Worker.h"

#include "FirmwareImageDecoder.h"
#include "FirmwareKeyStore.h"

#include <QStringList>
#include <QtEndian>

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

constexpr int proceed = -1; // a step's result when the update goes on
constexpr int wordBytes = 4;
constexpr qint32 baudRate = 921600;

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
    emit updateProgress(0);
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
    TaluBLMessage reply;
    const int code = exchangeWithBootloader(hardwareTypeRequest, hardwareTypeReply, 4, reply);
    if (code != proceed)
        return code;
    const quint32 hardwareId = qFromLittleEndian<quint32>(reply.payload.constData());
    variantIndex = findVariant(hardwareId);
    if (variantIndex < 0)
        return unknownHardware;
    if (!fileNameFitsVariant(variantIndex))
        return fileForOtherVariant;
    return proceed;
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

int TALU_Updater_Worker::sendFlashAddress()
{
    const quint32 address = hardwareVariants[variantIndex].flashAddress;
    const int code = exchangeExpecting(flashAddressCommand, littleEndianWord(address), flashAddressAcknowledge);
    if (code != proceed)
        return code;
    emit updateProgress(5);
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
    return proceed;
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
    for (qint64 k = 0; wordBytes * k < fileBytes.size(); ++k) {
        const QByteArray word = fileBytes.mid(static_cast<int>(wordBytes * k), wordBytes);
        const int code = exchangeExpecting(imageDataCommand, word, dataAcknowledge);
        if (code != proceed)
            return code;
        emit updateProgress(transferProgress(k, imageLength));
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
    if (serialPort.isOpen())
        serialPort.close();
    emit statusCode(code);
}

bool TALU_Updater_Worker::openSerialPort()
{
    serialPort.setPortName(portName);
    serialPort.setBaudRate(baudRate, QSerialPort::AllDirections);
    serialPort.setParity(QSerialPort::NoParity);
    serialPort.setDataBits(QSerialPort::Data8);
    serialPort.setStopBits(QSerialPort::OneStop);
    serialPort.setFlowControl(QSerialPort::NoFlowControl);
    return !serialPort.open(QIODevice::ReadWrite);
}

bool TALU_Updater_Worker::sendBLmessage(TaluBLMessage message)
{
    // An over-long payload cannot be framed: refuse it rather than send a
    // message whose length byte disagrees with its content.
    const int length = message.payload.size();
    if (length > maxPayloadBytes || !serialPort.isOpen())
        return true;
    QByteArray bytes;
    bytes.reserve(length + 4);
    bytes.append(static_cast<char>(TaluBLMessage::startMarker));
    bytes.append(static_cast<char>(message.command));
    bytes.append(static_cast<char>(length));
    bytes.append(message.payload);
    bytes.append(static_cast<char>(TaluBLMessage::endMarker));
    if (serialPort.write(bytes) < bytes.size())
        return true;
    return !serialPort.waitForBytesWritten(linkTimeoutMs);
}

TaluBLMessage TALU_Updater_Worker::receiveBLmessage()
{
    TaluBLMessage message;
    // A port that closed itself after losing the line has nothing to wait for.
    if (!serialPort.isOpen())
        return message;
    if (serialPort.bytesAvailable() <= 0 && !serialPort.waitForReadyRead(linkTimeoutMs))
        return message;
    char header[3];
    if (serialPort.read(header, sizeof header) < qint64(sizeof header))
        return message;
    message.startByte = static_cast<quint8>(header[0]);
    message.command = static_cast<quint8>(header[1]);
    const int length = static_cast<quint8>(header[2]);
    if (serialPort.bytesAvailable() <= length)
        return message;
    message.payload = serialPort.read(length);
    char endByte = 0;
    serialPort.read(&endByte, 1);
    message.endByte = static_cast<quint8>(endByte);
    message.valid = message.startByte == TaluBLMessage::startMarker && message.endByte == TaluBLMessage::endMarker;
    return message;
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

bool TALU_Updater_Worker::fileNameFitsVariant(int index) const
{
    const QString name = baseName(fileName);
    for (int row = 0; row < KnownVariants::count; ++row) {
        if (row != index && name.indexOf(hardwareVariants[row].name, 0, Qt::CaseSensitive) >= 0)
            return false;
    }
    return true;
}
