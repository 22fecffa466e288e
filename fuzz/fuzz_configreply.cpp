// The configuration link's reply checks: any request the configurator makes, any reply frame
// (command byte, payload) a module or a line fault could bring back. The checks accept or refuse
// it and nothing reads outside the frame. First input byte: the request's command; second: how
// many of the following bytes are the request's payload; the rest: the reply, its first byte
// the reply's command.
#include "ConfiguratorTransaction.h"
#include "FuzzInput.h"
#include "TALU_Configurator.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_configreply";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    if (size < 3)
        return 0;
    ConfiguratorTransaction::transaction_s request;
    request.command = uint8_t(data[0] % 12);
    const size_t requestLength = qMin<size_t>(data[1], size - 2);
    request.payload = QByteArray(reinterpret_cast<const char*>(data + 2), int(requestLength));
    const uint8_t* replyBytes = data + 2 + requestLength;
    const size_t replySize = size - 2 - requestLength;
    if (replySize == 0)
        return 0;
    ConfiguratorTransaction::transaction_s reply;
    reply.command = replyBytes[0];
    reply.payload = QByteArray(reinterpret_cast<const char*>(replyBytes + 1), int(replySize - 1));

    TALU_Configurator configurator;
    bool answered = false;
    QObject::connect(&configurator, &TALU_Configurator::updateConfigValues, [&answered] { answered = true; });
    QObject::connect(&configurator, &TALU_Configurator::configFailure,
        [&answered](TALU_Configurator::configFailure_e) { answered = true; });
    configurator.handleTransactionResult(ConfiguratorTransaction::TRANSACTION_ERROR_NONE, request, reply);
    // Every reply ends the exchange one way or the other.
    if (!answered)
        __builtin_trap();
    return 0;
}
