#ifndef TALU_UPDATER_WORKER_H
#define TALU_UPDATER_WORKER_H

#include "BootloaderLink.h"
#include "HardwareVariant.h"
#include "KnownVariants.h"
#include "PortLock.h"
#include "TaluBLMessage.h"
#include "VersionNumber.h"

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <memory>

class FirmwareFileCheck;

// One firmware update over the module's bootloader, run synchronously on the
// thread that created the worker. What the file is and holds, the worker asks of a
// FirmwareFileCheck; it reads no key itself. The helpers are public so that each can be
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
    // When set for fileName, the update takes the file's verdict, bytes and image from here
    // instead of judging the file itself.
    std::shared_ptr<const FirmwareFileCheck> sharedFile;
    // The user chose to send an image that does not look like one (FirmwareImageCheck).
    bool forceImage = false;

private:
    int runSteps(const QFileInfo& fileInfo);
    int checkFile() const;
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
    void reportProgress(int percentage);

    BootloaderLink link { serialPort, portLock };
    // The file as judged for the running update.
    std::shared_ptr<const FirmwareFileCheck> fileCheck;
    int lastProgress = -1;
};

#endif // TALU_UPDATER_WORKER_H
