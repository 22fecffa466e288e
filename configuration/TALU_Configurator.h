#ifndef TALU_CONFIGURATOR_H
#define TALU_CONFIGURATOR_H

#include "ConfiguratorTransaction.h"
#include "ParameterTable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

// One module parameter; the name is the window's, the value the module's.
struct param_s {
    QString name;
    uint32_t value = 0;
};

// The module's configuration command set, its queue and the values read back.
// Every operation only queues; results arrive by signal on the GUI thread.
class TALU_Configurator : public QObject {
    Q_OBJECT

public:
    // int32_t as its type, so that any command byte converts to it.
    enum configCommand_e : int32_t {
        CONFIG_CMD_SET_PARAM = 1,
        CONFIG_CMD_READ_PARAM = 2,
        CONFIG_CMD_READ_PARAMS = 3,
        CONFIG_CMD_SET_PARAMS = 4,
        CONFIG_CMD_WRITE_PARAMS = 5,
        CONFIG_CMD_ACK = 6, // the module's reply code for a command carried out; never sent
        CONFIG_CMD_GET_CONFIG_VERSION = 7,
        CONFIG_CMD_GET_TALU_VERSION = 8,
        CONFIG_CMD_DEFAULT_PARAMS = 9,
        CONFIG_CMD_PRESET_PARAMS = 10,
        CONFIG_CMD_JUMP_TO_BOOTLOADER = 11,
    };
    Q_ENUM(configCommand_e)

    enum configFailure_e : int32_t {
        CONFIG_FAILURE_INVALID_RESPONSE = 0, // the reply does not fit the request
        CONFIG_FAILURE_TRANSACTION_ERROR = 1, // the exchange itself failed
        CONFIG_FAILURE_OTHER_MODULE = 2, // the radio identifier read again is not the one expected
    };
    Q_ENUM(configFailure_e)

    // The parameters this code names itself, by their index in params and on the wire; the
    // rest of what is known of each is its row in ParameterTable.
    enum paramIndex_e : unsigned int {
        PARAM_UNNAMED = 0, // the module has it; nothing here names or shows it
        PARAM_POWER_LEVEL = 1,
        PARAM_UART_BAUD_RATE = 2,
        PARAM_RADIO_ID_HIGH = 3, // upper 32 bits of the radio identifier
        PARAM_RADIO_ID_LOW = 4, // lower 32 bits of the radio identifier
        PARAM_COUNT = ParameterTable::indexCount,
    };
    // The named parameters, power level to radio identifier: what a Read fetches and a Write sends.
    static constexpr unsigned int namedParamFirst = ParameterTable::first;
    static constexpr unsigned int namedParamCount = PARAM_COUNT - namedParamFirst;

    TALU_Configurator();
    ~TALU_Configurator() override;

    void setParam(unsigned int index);
    void readParam(unsigned int index);
    void readParam(unsigned int first, unsigned int count);
    void readParam();
    void setParam(unsigned int first, unsigned int count);
    void writeParam();
    void getConfigVersion();
    void getTALUVersion();
    void defaultParam();
    void presetParam(int preset);
    void jumpToBootloader();
    // Reads the radio identifier again and, instead of storing it, compares it with the words
    // given: the module on the port must be the one they were read from before anything queued
    // after this goes out. Otherwise the sequence ends with CONFIG_FAILURE_OTHER_MODULE.
    void checkRadioId(uint32_t highWord, uint32_t lowWord);

    void startTransaction(configCommand_e command, QByteArray payload);
    void startTransaction();

    static void addWordToQBArray(QByteArray* array, unsigned int word);
    // The little-endian word at a byte offset, or 0 when it does not fit.
    static unsigned int readWordFromQByteArray(QByteArray array, int offset);

    // A command is running (started less than 2000 ms ago and not yet answered, or its
    // thread still holds the port) or waiting in the queue.
    bool isBusy() const;

    ConfiguratorTransaction* currentTransaction = nullptr; // most recently started; null once released
    bool transactionActive = false;
    // Monotonic, so that a change of the wall clock can neither hold the queue nor release it early.
    std::chrono::steady_clock::time_point transactionStartTime {};
    QList<ConfiguratorTransaction::transaction_s> transactionQueue;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    uint16_t versionPatch = 0;
    uint32_t versionBuild = 0;
    uint32_t configVersion = 0;
    param_s params[PARAM_COUNT];
    // The port the next commands queued go to; each keeps the one it was queued with.
    QString portName;
    // The port of the result being handled, while its signals are emitted.
    QString resultPortName;
    // Set by a caller that holds the port's lock for a whole sequence (an update, from its version
    // request to its end): every transaction started meanwhile goes out under it.
    PortLock::Shared sequenceLock;

public slots:
    void handleTransactionResult(ConfiguratorTransaction::transactionError_e error,
        ConfiguratorTransaction::transaction_s transmitTransaction,
        ConfiguratorTransaction::transaction_s receiveTransaction);

signals:
    void updateConfigValues();
    void writeAcknowledged(TALU_Configurator::configCommand_e type);
    void configFailure(TALU_Configurator::configFailure_e error);

private:
    bool acceptReply(
        const ConfiguratorTransaction::transaction_s& request, const ConfiguratorTransaction::transaction_s& reply);
    bool acceptParamReply(const QByteArray& request, const QByteArray& reply);
    bool acceptParamsReply(const QByteArray& request, const QByteArray& reply);
    static bool isParamsReply(const QByteArray& request, const QByteArray& reply);
    static bool radioIdMatches(const QByteArray& reply, uint64_t radioId);
    bool acceptConfigVersionReply(const QByteArray& reply);
    bool acceptTALUVersionReply(const QByteArray& reply);
    void releaseTransaction(ConfiguratorTransaction* transaction);
    void syncRadioIdChecks();
    void enqueue(configCommand_e command, const QByteArray& payload, std::optional<uint64_t> radioIdCheck);

    // What a queued command carries beside its frame.
    struct queuedDetails_s {
        QString portName; // as it was when the command was queued: a sequence stays on its port
        std::optional<uint64_t> radioIdCheck; // the identifier its reply must carry, for checkRadioId
    };

    // Every transaction whose thread has not yet been seen to finish, including
    // ones given up by the 2000 ms rule.
    QList<ConfiguratorTransaction*> liveTransactions;
    // For each entry of transactionQueue, in step with it.
    QList<queuedDetails_s> queuedDetails;
    // Started transactions' details, until their result is handled or their thread has finished.
    QHash<const ConfiguratorTransaction*, queuedDetails_s> startedDetails;
};

#endif // TALU_CONFIGURATOR_H
