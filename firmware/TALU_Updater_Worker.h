#ifndef TALU_UPDATER_WORKER_H
#define TALU_UPDATER_WORKER_H

#include "HardwareVariant.h"
#include "KnownVariants.h"
#include "PortLock.h"
#include "SharedFirmwareFile.h"
#include "TaluBLMessage.h"
#include "VersionNumber.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>

// One firmware update over the module's bootloader, run synchronously on the
// thread that created the worker. The helpers are public so that each can be
// exercised on its own; the boolean ones return true on failure.
class TALU_Updater_Worker : public QObject {
    Q_OBJECT

public:
    // The one value of statusCode() at the end of an update.
    // int as its type, so that any code received as an int converts to it.
    enum updateStatus_e : int {
        updateSucceeded = 0,
        portOpenFailed = 1,
        bootloaderSilent = 2, // no valid or too short hardware type / version reply
        fileUnusable = 3,
        sendFailed = 4,
        unexpectedReply = 5,
        unknownHardware = 6,
        fileForOtherVariant = 7,
        crcMismatch = 8,
    };

    static constexpr int linkTimeoutMs = 2000;
    static constexpr int maxPayloadBytes = 255;
    static constexpr int wordBytes = 4; // the image goes out, and must divide, in words of this size
    // Qt 5 byte arrays stop short of 2 GiB; refusing earlier avoids a failed allocation.
    static constexpr qint64 largestFileBytes = std::numeric_limits<int>::max() - 4096;

    // A step's result when the update goes on, rather than a status code.
    static constexpr int stepProceeds = -1;

    TALU_Updater_Worker(QString portName, QString fileName);
    ~TALU_Updater_Worker() override;

    void update();

    bool openSerialPort();
    // Closes the port and gives its lock back (the sequence's too, as far as this worker holds it).
    void closeSerialPort();
    bool sendBLmessage(TaluBLMessage message);
    TaluBLMessage receiveBLmessage();

    // The hardware type request and its reply on the open port: stepProceeds with the
    // identifier, or the status code the update would end with.
    int exchangeHardwareType(quint32* hardwareId);

    int findVariant(unsigned int id);
    bool copyFileBytes(QString fileName);
    void decryptFile(QByteArray hexKey);
    void generateCRC();

    // 5 + 95 * (4 * wordIndex) / imageLength, in 64 bits so that large images
    // still give 5..99.
    static int transferProgress(qint64 wordIndex, qint64 imageLength);
    // The last path component, with both backslash and slash as separators.
    static QString baseName(const QString& path);
    // The suffix rule of the firmware file: "enc" in any case.
    static bool hasFirmwareSuffix(const QFileInfo& fileInfo);
    // False when the base name of fileName contains another variant's name.
    bool fileNameFitsVariant(int index) const;
    // The other variants' names that the base name of fileName contains.
    QStringList namesRulingOut(int index) const;
    // True when the variant's key can decode a file: without one the module would get
    // the whole file only to refuse its CRC.
    bool hasVariantKey(int index) const;
    // The bootloader named a known variant: after a failure from here on, the module waits
    // in its bootloader for a file.
    bool hardwareIdentified() const { return variantIndex >= 0 && variantIndex < KnownVariants::count; }

signals:
    void updateProgress(int percentage);
    void updateStatusText(QString string);
    void statusCode(int code);

public:
    QByteArray decryptionKey;
    QString portName;
    QByteArray fileBytes;
    QByteArray decryptedBytes;
    quint32 firmwareCRC;
    // Declared before the port, so that it outlives it: taken before serialPort opens, given back
    // after it closes.
    PortLock portLock;
    // Before openSerialPort(): the lock of the sequence this update belongs to, under which the
    // port is opened when it covers it. Let go of when the port closes.
    PortLock::Shared sequenceLock;
    QSerialPort serialPort;
    VersionNumber bootloaderVersion;
    QString fileName;
    HardwareVariant hardwareVariants[KnownVariants::count];
    int variantIndex;
    // When set, copyFileBytes and decryptFile take fileName's bytes and image from here.
    std::shared_ptr<const SharedFirmwareFile> sharedFile;
    // The user chose to send an image that does not look like one (FirmwareImageCheck).
    bool forceImage = false;

private:
    // How far readMessage got: nothing, the three header bytes, or the whole message.
    enum class ReadStage { nothing, header, whole };
    static constexpr int largestMessageBytes = 4 + maxPayloadBytes;

    int runSteps(const QFileInfo& fileInfo);
    int checkFile(const QFileInfo& fileInfo) const;
    int identifyHardware();
    int readBootloaderVersion();
    int checkVariantKey();
    int sendFlashAddress();
    int loadImage(const QFileInfo& fileInfo);
    int checkImage();
    int announceImageSize(const QFileInfo& fileInfo);
    int transferImage();
    int awaitTransferComplete();
    int verifyImage();
    int exchange(quint8 command, const QByteArray& payload, TaluBLMessage& reply);
    int exchangeExpecting(quint8 command, const QByteArray& payload, quint8 expectedReply);
    int exchangeWithBootloader(quint8 command, quint8 expectedReply, int minimumPayload, TaluBLMessage& reply);
    void finish(int code);
    void wipeKeys();
    bool writeMessage(quint8 command, const char* payload, int length);
    ReadStage readMessage(char* bytes);
    bool waitForBytes(qint64 count, const QElapsedTimer& clock);
    bool receiveReply(quint8 expectedReply);
    void reportProgress(int percentage);

    // One request at a time: the frame is built here, so no exchange allocates.
    char requestBytes[largestMessageBytes];
    int lastProgress = -1;
};

#endif // TALU_UPDATER_WORKER_H
