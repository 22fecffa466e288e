#ifndef TALU_UPDATER_WORKER_H
#define TALU_UPDATER_WORKER_H

#include "HardwareVariant.h"
#include "TaluBLMessage.h"
#include "VersionNumber.h"

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QSerialPort>
#include <QString>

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

    TALU_Updater_Worker(QString portName, QString fileName);
    ~TALU_Updater_Worker() override;

    void update();

    bool openSerialPort();
    bool sendBLmessage(TaluBLMessage message);
    TaluBLMessage receiveBLmessage();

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
    // False when the base name of fileName contains the other variant's name.
    bool fileNameFitsVariant(int index) const;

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
    QSerialPort serialPort;
    VersionNumber bootloaderVersion;
    QString fileName;
    HardwareVariant hardwareVariants[2];
    int variantIndex;

private:
    int runSteps(const QFileInfo& fileInfo);
    int checkFile(const QFileInfo& fileInfo) const;
    int identifyHardware();
    int readBootloaderVersion();
    int sendFlashAddress();
    int loadImage(const QFileInfo& fileInfo);
    int announceImageSize(const QFileInfo& fileInfo);
    int transferImage();
    int awaitTransferComplete();
    int verifyImage();
    int exchange(quint8 command, const QByteArray& payload, TaluBLMessage& reply);
    int exchangeExpecting(quint8 command, const QByteArray& payload, quint8 expectedReply);
    int exchangeWithBootloader(quint8 command, quint8 expectedReply, int minimumPayload, TaluBLMessage& reply);
    void finish(int code);
};

#endif // TALU_UPDATER_WORKER_H
