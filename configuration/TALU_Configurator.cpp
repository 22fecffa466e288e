#include "TALU_Configurator.h"

#include <algorithm>

namespace {
// A start older than this is taken as lost: its result is no longer waited for.
constexpr std::chrono::milliseconds transactionLostAfter { 2000 };
constexpr uint8_t ackReplyCode = TALU_Configurator::CONFIG_CMD_ACK;
constexpr int wordSize = 4;
constexpr int pairSize = 2 * wordSize;

bool isParamIndex(uint64_t index)
{
    return index < uint64_t(TALU_Configurator::PARAM_COUNT);
}

// Sums in 64 bits so that a huge first or count cannot wrap into range.
bool isParamRange(uint64_t first, uint64_t count)
{
    return first + count <= uint64_t(TALU_Configurator::PARAM_COUNT);
}
} // namespace

TALU_Configurator::TALU_Configurator()
    : QObject(nullptr)
{
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<ConfiguratorTransaction::transaction_s>("ConfiguratorTransaction::transaction_s");
    qRegisterMetaType<ConfiguratorTransaction::transactionError_e>("ConfiguratorTransaction::transactionError_e");
    qRegisterMetaType<TALU_Configurator::configFailure_e>("TALU_Configurator::configFailure_e");
}

TALU_Configurator::~TALU_Configurator()
{
    // A transaction still running, or given up by the 2000 ms rule, must not report
    // into a destroyed object; each destructor waits for its thread.
    for (ConfiguratorTransaction* transaction : qAsConst(liveTransactions)) {
        transaction->disconnect(this);
        delete transaction;
    }
}

void TALU_Configurator::setParam(unsigned int index)
{
    if (!isParamIndex(index))
        return;
    QByteArray payload;
    addWordToQBArray(&payload, params[index].value);
    addWordToQBArray(&payload, index);
    startTransaction(CONFIG_CMD_SET_PARAM, payload);
}

void TALU_Configurator::readParam(unsigned int index)
{
    QByteArray payload;
    addWordToQBArray(&payload, index);
    startTransaction(CONFIG_CMD_READ_PARAM, payload);
}

void TALU_Configurator::readParam(unsigned int first, unsigned int count)
{
    QByteArray payload;
    addWordToQBArray(&payload, first);
    addWordToQBArray(&payload, count);
    startTransaction(CONFIG_CMD_READ_PARAMS, payload);
}

void TALU_Configurator::readParam()
{
    readParam(PARAM_UNNAMED, PARAM_COUNT);
}

void TALU_Configurator::setParam(unsigned int first, unsigned int count)
{
    if (!isParamRange(first, count))
        return;
    QByteArray payload;
    addWordToQBArray(&payload, first);
    addWordToQBArray(&payload, count);
    for (unsigned int index = first; index < first + count; ++index) {
        addWordToQBArray(&payload, index);
        addWordToQBArray(&payload, params[index].value);
    }
    startTransaction(CONFIG_CMD_SET_PARAMS, payload);
}

void TALU_Configurator::writeParam()
{
    startTransaction(CONFIG_CMD_WRITE_PARAMS, QByteArray());
}

void TALU_Configurator::getConfigVersion()
{
    startTransaction(CONFIG_CMD_GET_CONFIG_VERSION, QByteArray());
}

void TALU_Configurator::getTALUVersion()
{
    startTransaction(CONFIG_CMD_GET_TALU_VERSION, QByteArray());
}

void TALU_Configurator::defaultParam()
{
    startTransaction(CONFIG_CMD_DEFAULT_PARAMS, QByteArray());
}

void TALU_Configurator::presetParam(int preset)
{
    QByteArray payload;
    addWordToQBArray(&payload, unsigned(preset));
    startTransaction(CONFIG_CMD_PRESET_PARAMS, payload);
}

void TALU_Configurator::jumpToBootloader()
{
    startTransaction(CONFIG_CMD_JUMP_TO_BOOTLOADER, QByteArray());
}

void TALU_Configurator::checkRadioId(uint32_t highWord, uint32_t lowWord)
{
    QByteArray payload;
    addWordToQBArray(&payload, PARAM_RADIO_ID_HIGH);
    addWordToQBArray(&payload, PARAM_RADIO_ID_LOW - PARAM_RADIO_ID_HIGH + 1);
    enqueue(CONFIG_CMD_READ_PARAMS, payload, (uint64_t(highWord) << 32) | lowWord);
}

void TALU_Configurator::startTransaction(configCommand_e command, QByteArray payload)
{
    enqueue(command, payload, std::nullopt);
}

void TALU_Configurator::enqueue(
    configCommand_e command, const QByteArray& payload, std::optional<uint64_t> radioIdCheck)
{
    syncRadioIdChecks();
    transactionQueue.append(ConfiguratorTransaction::transaction_s { uint8_t(command), payload });
    queuedDetails.append(queuedDetails_s { portName, radioIdCheck });
    startTransaction();
}

// The queue is public and may have been emptied from outside; the checks and ports queued
// beside it go with it.
void TALU_Configurator::syncRadioIdChecks()
{
    if (transactionQueue.isEmpty())
        queuedDetails.clear();
}

void TALU_Configurator::startTransaction()
{
    // Nothing to start: claiming the line now would only hold up the next request.
    if (transactionQueue.isEmpty())
        return;
    if (std::chrono::steady_clock::now() - transactionStartTime > transactionLostAfter)
        transactionActive = false;
    else if (transactionActive)
        return;

    transactionActive = true;
    transactionStartTime = std::chrono::steady_clock::now();

    const queuedDetails_s details
        = queuedDetails.isEmpty() ? queuedDetails_s { portName, std::nullopt } : queuedDetails.takeFirst();
    auto* transaction = new ConfiguratorTransaction(details.portName, transactionQueue.takeFirst());
    startedDetails.insert(transaction, details);
    currentTransaction = transaction;
    liveTransactions.append(transaction);
    transaction->setSequenceLock(sequenceLock);
    connect(
        transaction, &ConfiguratorTransaction::transactionComplete, this, &TALU_Configurator::handleTransactionResult);
    // Queued behind the result, so the object outlives its delivery; also covers the
    // silent jump to the bootloader, which never reports.
    connect(transaction, &QThread::finished, this, [this, transaction] { releaseTransaction(transaction); });
    transaction->beginTransaction();
}

bool TALU_Configurator::isBusy() const
{
    if (!transactionQueue.isEmpty())
        return true;
    if (transactionActive && std::chrono::steady_clock::now() - transactionStartTime <= transactionLostAfter)
        return true;
    return std::any_of(liveTransactions.cbegin(), liveTransactions.cend(),
        [](const ConfiguratorTransaction* transaction) { return transaction->isRunning(); });
}

void TALU_Configurator::releaseTransaction(ConfiguratorTransaction* transaction)
{
    liveTransactions.removeOne(transaction);
    startedDetails.remove(transaction);
    if (currentTransaction == transaction)
        currentTransaction = nullptr;
    delete transaction;
}

void TALU_Configurator::handleTransactionResult(ConfiguratorTransaction::transactionError_e error,
    ConfiguratorTransaction::transaction_s transmitTransaction,
    ConfiguratorTransaction::transaction_s receiveTransaction)
{
    // The sender identifies the transaction. One given up by the 2000 ms rule that reports late
    // changes nothing: the newer one holds the line, and its result is the one waited for.
    const auto* transaction = qobject_cast<const ConfiguratorTransaction*>(sender());
    const queuedDetails_s details = startedDetails.take(transaction);
    if (transaction && transaction != currentTransaction)
        return;
    transactionActive = false;
    resultPortName = transaction ? details.portName : portName;
    // After any failure the rest of the sequence is dropped: left queued, it would run at the
    // next button press (a preset's commit, say).
    // Emptied before the signal, so that whatever its receivers queue survives.
    const auto fail = [this](configFailure_e failure) {
        transactionQueue.clear();
        queuedDetails.clear();
        emit configFailure(failure);
    };
    if (error != ConfiguratorTransaction::TRANSACTION_ERROR_NONE)
        return fail(CONFIG_FAILURE_TRANSACTION_ERROR);
    if (details.radioIdCheck) {
        // Nothing of the check's reply is stored: the values shown stay those of the first read.
        if (receiveTransaction.command != CONFIG_CMD_READ_PARAMS
            || !isParamsReply(transmitTransaction.payload, receiveTransaction.payload))
            return fail(CONFIG_FAILURE_INVALID_RESPONSE);
        if (!radioIdMatches(receiveTransaction.payload, *details.radioIdCheck))
            return fail(CONFIG_FAILURE_OTHER_MODULE);
    } else if (!acceptReply(transmitTransaction, receiveTransaction)) {
        return fail(CONFIG_FAILURE_INVALID_RESPONSE);
    }
    if (transmitTransaction.command == CONFIG_CMD_WRITE_PARAMS)
        emit writeAcknowledged(CONFIG_CMD_WRITE_PARAMS);
    // The module is leaving for its bootloader: nothing queued can reach it now.
    if (transmitTransaction.command == CONFIG_CMD_JUMP_TO_BOOTLOADER)
        transactionQueue.clear();

    if (transactionQueue.isEmpty())
        emit updateConfigValues();
    else
        startTransaction();
}

// Checks the whole reply before anything of it is stored.
bool TALU_Configurator::acceptReply(
    const ConfiguratorTransaction::transaction_s& request, const ConfiguratorTransaction::transaction_s& reply)
{
    // No default: a command added to configCommand_e without its reply check is a compiler
    // warning. A byte that is no command falls through to the refusal below.
    switch (configCommand_e(request.command)) {
    case CONFIG_CMD_SET_PARAM:
    case CONFIG_CMD_SET_PARAMS:
    case CONFIG_CMD_WRITE_PARAMS:
    case CONFIG_CMD_DEFAULT_PARAMS:
    case CONFIG_CMD_PRESET_PARAMS:
        return reply.command == ackReplyCode;
    case CONFIG_CMD_READ_PARAM:
        return reply.command == CONFIG_CMD_READ_PARAM && acceptParamReply(request.payload, reply.payload);
    case CONFIG_CMD_READ_PARAMS:
        return reply.command == CONFIG_CMD_READ_PARAMS && acceptParamsReply(request.payload, reply.payload);
    case CONFIG_CMD_GET_CONFIG_VERSION:
        return reply.command == CONFIG_CMD_GET_CONFIG_VERSION && acceptConfigVersionReply(reply.payload);
    case CONFIG_CMD_GET_TALU_VERSION:
        return reply.command == CONFIG_CMD_GET_TALU_VERSION && acceptTALUVersionReply(reply.payload);
    case CONFIG_CMD_JUMP_TO_BOOTLOADER:
        return true;
    case CONFIG_CMD_ACK: // the module's reply code, not a request
        return false;
    }
    return false;
}

// The reply must name the parameter asked for: a value under another index would be stored as
// that parameter's.
bool TALU_Configurator::acceptParamReply(const QByteArray& request, const QByteArray& reply)
{
    const unsigned int index = readWordFromQByteArray(reply, 0);
    if (reply.size() < pairSize || !isParamIndex(index) || index != readWordFromQByteArray(request, 0))
        return false;
    params[index].value = readWordFromQByteArray(reply, wordSize);
    return true;
}

// The module names the parameter of each pair: together the pairs must name exactly the
// parameters asked for, each once. A repeated or renumbered index would store one parameter's
// value as another's, and leave one asked for as it was.
bool TALU_Configurator::isParamsReply(const QByteArray& request, const QByteArray& reply)
{
    const unsigned int first = readWordFromQByteArray(request, 0);
    const unsigned int count = readWordFromQByteArray(request, wordSize);
    if (reply.size() < pairSize || !isParamRange(first, count) || uint64_t(reply.size()) < uint64_t(pairSize) * count)
        return false;
    bool named[PARAM_COUNT] = {};
    for (unsigned int pair = 0; pair < count; ++pair) {
        const unsigned int index = readWordFromQByteArray(reply, int(pair) * pairSize);
        if (index < first || index - first >= count || named[index])
            return false;
        named[index] = true;
    }
    return true;
}

bool TALU_Configurator::acceptParamsReply(const QByteArray& request, const QByteArray& reply)
{
    if (!isParamsReply(request, reply))
        return false;
    const unsigned int count = readWordFromQByteArray(request, wordSize);
    for (unsigned int pair = 0; pair < count; ++pair) {
        const unsigned int index = readWordFromQByteArray(reply, int(pair) * pairSize);
        params[index].value = readWordFromQByteArray(reply, int(pair) * pairSize + wordSize);
    }
    return true;
}

// Both words must be in the reply, each under its own index, and equal to the expected ones.
bool TALU_Configurator::radioIdMatches(const QByteArray& reply, uint64_t radioId)
{
    bool highSeen = false;
    bool lowSeen = false;
    for (int offset = 0; offset + pairSize <= reply.size(); offset += pairSize) {
        const unsigned int index = readWordFromQByteArray(reply, offset);
        const unsigned int value = readWordFromQByteArray(reply, offset + wordSize);
        if (index == PARAM_RADIO_ID_HIGH)
            highSeen = value == uint32_t(radioId >> 32);
        else if (index == PARAM_RADIO_ID_LOW)
            lowSeen = value == uint32_t(radioId);
    }
    return highSeen && lowSeen;
}

bool TALU_Configurator::acceptConfigVersionReply(const QByteArray& reply)
{
    if (reply.size() < wordSize)
        return false;
    configVersion = readWordFromQByteArray(reply, 0);
    return true;
}

bool TALU_Configurator::acceptTALUVersionReply(const QByteArray& reply)
{
    if (reply.size() < 2 * wordSize)
        return false;
    const auto byteAt = [&reply](int offset) { return uint16_t(uint8_t(reply.at(offset))); };
    versionPatch = uint16_t(byteAt(0) + 256 * byteAt(1));
    versionMinor = byteAt(2);
    versionMajor = byteAt(3);
    versionBuild = readWordFromQByteArray(reply, wordSize);
    return true;
}

void TALU_Configurator::addWordToQBArray(QByteArray* array, unsigned int word)
{
    for (int shift = 0; shift < 32; shift += 8)
        array->append(char(uint8_t(word >> shift)));
}

unsigned int TALU_Configurator::readWordFromQByteArray(QByteArray array, int offset)
{
    if (offset < 0 || int64_t(offset) + wordSize > array.size())
        return 0;
    unsigned int word = 0;
    for (int byte = wordSize - 1; byte >= 0; --byte)
        word = (word << 8) | uint8_t(array.at(offset + byte));
    return word;
}
