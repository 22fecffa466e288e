/*
 * Runs a TALU_Configurator against a ModuleEmulator and checks both ends of the line: the request
 * frames the emulator records, and the values, queue and signals left in the configurator. A fresh
 * pair with three signal spies is built for each test and each data row. A test typically sets its
 * faults, queues operations, lets waitForBatchEnd run the event loop until an update or a failure
 * is signalled, and then compares. Several tests depend on real time, because a command that stays
 * unanswered blocks the queue for 2000 ms.
 */
#include "ModuleEmulator.h"
#include "TALU_Configurator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <type_traits>

using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;

// The configurator driving the emulated module: frames on the wire, reply checks,
// queue rules and the signals the window relies on.
class TestTaluConfigurator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wordHelpers_data();
    void wordHelpers();
    void requestFrames_data();
    void requestFrames();
    void rangesPastTheParametersQueueNothing();
    void replyChecks_data();
    void replyChecks();
    void readSequence();
    void writeSequence();
    void setPresetSequence();
    void transactionErrorEmptiesQueue();
    void refusedReplyEmptiesQueue();
    void radioIdCheckGuardsWhatFollows_data();
    void radioIdCheckGuardsWhatFollows();
    void splitReplyWithinTheReplyTimeIsRead();
    void unansweredJumpThenTheTwoSecondRule();
    void twoSecondRuleAtItsEdge();
    void busyWhileACommandRunsOrWaits();
    void finishedTransactionsAreReleased();
    void destroyingWithAnExchangeRunning();
    void queuedCommandsKeepTheirPort();
    void lateResultOfAGivenUpTransactionChangesNothing();
    void queueEmptiedFromOutsideTakesItsChecksAlong();

private:
    // Waits for the end of a batch: updateConfigValues or configFailure.
    bool waitForBatchEnd(int timeoutMs = 20000);
    // Gives a recorded request as hex text. An index past the transcript yields a default entry,
    // so a missing frame shows up as a failed comparison instead of an access out of range.
    QByteArray frame(int index) const { return emu->transcript().value(index).bytes.toHex(); }
    QString stored() const;

    // Declared before the configurator and the spies, so it is destroyed after them even if
    // cleanup has not released them.
    std::unique_ptr<ModuleEmulator> emu;
    std::unique_ptr<TALU_Configurator> configurator;
    // The tests read the first argument of a recorded signal: a configCommand_e for acknowledged,
    // a configFailure_e for failed. For updated they use the count.
    std::unique_ptr<QSignalSpy> updated, acknowledged, failed;
};

namespace {
// The last two are written in hex because the identifier check compares them as words; in the text
// from stored() they appear in decimal, as 68 and 85.
const quint32 moduleValues[5] = { 11, 22, 33, 0x44, 0x55 };
// What stored() returns while no reply has been accepted. Comparing with it proves that a refused
// reply left no partial values behind.
const QString untouched = QStringLiteral("p=0,0,0,0,0 v=0.0.0.0 c=0");

// Joins words in the byte order of the wire, low byte first: { 1, 4 } becomes 0100000004000000. It
// uses the configurator's own helper, whose byte order is pinned separately by the literal bytes
// in wordHelpers_data.
QByteArray wordBytes(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (const quint32 value : values)
        TALU_Configurator::addWordToQBArray(&bytes, value);
    return bytes;
}

QByteArray hex(const QByteArray& bytes)
{
    return bytes.toHex();
}
} // namespace

void TestTaluConfigurator::initTestCase()
{
    // Lets a signal spy keep the command argument as a QVariant. It runs once before the first
    // init, so the type is known before any spy is built.
    qRegisterMetaType<TALU_Configurator::configCommand_e>();
}

void TestTaluConfigurator::init()
{
    emu = std::make_unique<ModuleEmulator>();
    // The emulator has to be running before its port name is handed to the configurator below.
    QVERIFY(emu->start());
    for (int i = 0; i < 5; ++i)
        emu->setParam(i, moduleValues[i]);
    // The arguments go patch, minor, major, build. 0x1234 is 4660, so these values read back as
    // 1.2.4660.12345678, with the build in hex.
    emu->setFirmwareVersion(0x1234, 2, 1, 0x12345678);
    emu->setConfigVersion(0xC0FFEE);

    configurator = std::make_unique<TALU_Configurator>();
    // Set before any operation is queued, because a command keeps the port name that was current
    // when it was queued.
    configurator->portName = emu->portName();
    updated = std::make_unique<QSignalSpy>(configurator.get(), &TALU_Configurator::updateConfigValues);
    acknowledged = std::make_unique<QSignalSpy>(configurator.get(), &TALU_Configurator::writeAcknowledged);
    failed = std::make_unique<QSignalSpy>(configurator.get(), &TALU_Configurator::configFailure);
}

void TestTaluConfigurator::cleanup()
{
    // The spies go first because they watch the configurator. The configurator goes before the
    // emulator because its destructor waits for a running exchange, which needs the other end of
    // the line.
    updated.reset();
    acknowledged.reset();
    failed.reset();
    configurator.reset();
    emu.reset();
}

// Returns true for a failure as well as for an update, so callers still have to check which one
// came. On a timeout it returns false.
bool TestTaluConfigurator::waitForBatchEnd(int timeoutMs)
{
    // Signals already counted do not end the wait. Call this right after queueing, before the
    // event loop has had a chance to deliver the result.
    const int before = updated->count() + failed->count();
    QElapsedTimer elapsed;
    elapsed.start();
    while (updated->count() + failed->count() == before && elapsed.elapsed() < timeoutMs)
        QTest::qWait(5);
    return updated->count() + failed->count() > before;
}

QString TestTaluConfigurator::stored() const
{
    const TALU_Configurator& c = *configurator;
    // The build and the configuration version print in hex, the rest in decimal: a configuration
    // version of 0xC0FFEE ends the text with c=C0FFEE, while a parameter of 0x44 shows as 68.
    return QString::asprintf("p=%u,%u,%u,%u,%u v=%u.%u.%u.%X c=%X", c.params[0].value, c.params[1].value,
        c.params[2].value, c.params[3].value, c.params[4].value, c.versionMajor, c.versionMinor, c.versionPatch,
        c.versionBuild, c.configVersion);
}

namespace {
// Each operation of the command set by a name a data row can carry.
void invoke(TALU_Configurator& c, const QString& operation)
{
    // Built on first use and shared by the rows. The last three entries go straight to
    // startTransaction, since they send command numbers that the named operations do not offer.
    static const QHash<QString, std::function<void(TALU_Configurator&)>> operations {
        { "setParam(2)", [](TALU_Configurator& c) { c.setParam(2u); } },
        { "readParam(3)", [](TALU_Configurator& c) { c.readParam(3u); } },
        { "readParam(1,4)", [](TALU_Configurator& c) { c.readParam(1u, 4u); } },
        { "readParam(1,0)", [](TALU_Configurator& c) { c.readParam(1u, 0u); } },
        { "readParam(3,4)", [](TALU_Configurator& c) { c.readParam(3u, 4u); } },
        { "readParam()", [](TALU_Configurator& c) { c.readParam(); } },
        { "setParam(1,4)", [](TALU_Configurator& c) { c.setParam(1u, 4u); } },
        { "setParam(0,5)", [](TALU_Configurator& c) { c.setParam(0u, 5u); } },
        { "writeParam()", [](TALU_Configurator& c) { c.writeParam(); } },
        { "getConfigVersion()", [](TALU_Configurator& c) { c.getConfigVersion(); } },
        { "getTALUVersion()", [](TALU_Configurator& c) { c.getTALUVersion(); } },
        { "defaultParam()", [](TALU_Configurator& c) { c.defaultParam(); } },
        { "presetParam(1)", [](TALU_Configurator& c) { c.presetParam(1); } },
        { "jumpToBootloader()", [](TALU_Configurator& c) { c.jumpToBootloader(); } },
        { "command 0", [](TALU_Configurator& c) { c.startTransaction(TALU_Configurator::configCommand_e(0), {}); } },
        { "command 6", [](TALU_Configurator& c) { c.startTransaction(TALU_Configurator::CONFIG_CMD_ACK, {}); } },
        { "command 12", [](TALU_Configurator& c) { c.startTransaction(TALU_Configurator::configCommand_e(12), {}); } },
    };
    // An unlisted name is reported here; without the check, value() would return an empty
    // std::function, and calling that throws.
    QVERIFY2(operations.contains(operation), qPrintable(operation));
    operations.value(operation)(c);
}
} // namespace

void TestTaluConfigurator::wordHelpers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("word");
    const QByteArray six = QByteArray::fromHex("78563412ABCD");
    QTest::newRow("at 0") << six << 0 << 0x12345678u;
    // Bytes 2 to 5 are 34 12 AB CD, read low byte first as 0xCDAB1234. Offset 2 is the last one
    // that leaves four bytes in a six-byte array.
    QTest::newRow("at 2, exactly fits") << six << 2 << 0xCDAB1234u;
    // Offset 3 would need byte 6, which does not exist. The helper then returns 0, so a caller
    // that must tell a short array from a real zero word has to check the length itself.
    QTest::newRow("one byte short") << six << 3 << 0u;
    QTest::newRow("past the end") << six << 100 << 0u;
    QTest::newRow("negative offset") << six << -1 << 0u;
    QTest::newRow("empty") << QByteArray() << 0 << 0u;
    // Widening these bytes as signed chars would spread ones over the higher bytes and spoil the
    // word.
    QTest::newRow("high bytes unsigned") << QByteArray::fromHex("FFFFFF80") << 0 << 0x80FFFFFFu;
}

void TestTaluConfigurator::wordHelpers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(quint32, word);
    QCOMPARE(TALU_Configurator::readWordFromQByteArray(bytes, offset), word);

    // Starting with one byte in the array shows that the word is appended and not written over the
    // start: the size becomes 1 + 4 = 5 and the word is read back from offset 1.
    QByteArray appended("x");
    TALU_Configurator::addWordToQBArray(&appended, word);
    QCOMPARE(appended.size(), 5);
    QCOMPARE(TALU_Configurator::readWordFromQByteArray(appended, 1), word);
}

void TestTaluConfigurator::requestFrames_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("getTALUVersion") << "getTALUVersion()" << QByteArray("0800");
    // A frame is the command byte, the payload length, then the payload words low byte first. Here
    // command 3 carries 8 bytes: start index 1 and count 4.
    QTest::newRow("readParam(1, 4)") << "readParam(1,4)" << QByteArray("03080100000004000000");
    QTest::newRow("writeParam") << "writeParam()" << QByteArray("0500");
    QTest::newRow("presetParam(1)") << "presetParam(1)" << QByteArray("0a0401000000");
    QTest::newRow("jumpToBootloader") << "jumpToBootloader()" << QByteArray("0b00");
    // The payload is start, count and then an index and value pair per parameter: 2 + 4 * 2 = 10
    // words, or 40 bytes, hence the length byte 28 in hex.
    QTest::newRow("setParam(1, 4)") << "setParam(1,4)"
                                    << hex(QByteArray::fromHex("0428")
                                           + wordBytes({ 1, 4, 1, 0x80000001u, 2, 115200, 3, 0x1234, 4, 0xFEDCBA98u }));
    // Five parameters make 2 + 5 * 2 = 12 words, or 48 bytes, which is 30 in hex.
    QTest::newRow("setParam(0, 5)") << "setParam(0,5)"
                                    << hex(QByteArray::fromHex("0430")
                                           + wordBytes(
                                               { 0, 5, 0, 7, 1, 0x80000001u, 2, 115200, 3, 0x1234, 4, 0xFEDCBA98u }));
    // The single write puts the value before the index, the reverse of the pairs in a run.
    // Swapping them would address parameter 115200.
    QTest::newRow("setParam(2): value, then index")
        << "setParam(2)" << hex(QByteArray::fromHex("0108") + wordBytes({ 115200, 2 }));
    QTest::newRow("readParam(3)") << "readParam(3)" << QByteArray("020403000000");
    // Without arguments the read covers the whole set: start 0, count 5.
    QTest::newRow("readParam()") << "readParam()" << QByteArray("03080000000005000000");
    QTest::newRow("getConfigVersion") << "getConfigVersion()" << QByteArray("0700");
    QTest::newRow("defaultParam") << "defaultParam()" << QByteArray("0900");
}

void TestTaluConfigurator::requestFrames()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, frame);
    // Two of the values have the top bit set, so a signed conversion on the way to the wire would
    // change the frame.
    const quint32 values[5] = { 7, 0x80000001u, 115200, 0x1234, 0xFEDCBA98u };
    for (int i = 0; i < 5; ++i)
        configurator->params[i].value = values[i];
    // The jump would otherwise stay unanswered, and then neither an update nor a failure would end
    // the batch.
    emu->setAnswerJumpToBootloader(true);

    invoke(*configurator, operation);
    QVERIFY(emu->waitForFrames(1, 10000));
    // The fetched column hides the method of the same name, hence the explicit this.
    QCOMPARE(this->frame(0), frame);
    QVERIFY(waitForBatchEnd());
    // One operation puts exactly one frame on the wire, with no repeat and no follow-up request.
    QCOMPARE(emu->transcript().size(), 1);
}

void TestTaluConfigurator::rangesPastTheParametersQueueNothing()
{
    // There are five parameters, so 2 + 4 = 6 runs past the end, and index 5 in the next line is
    // the first one outside. The largest ranges that do go out, (1, 4) and (0, 5), are in
    // requestFrames_data.
    configurator->setParam(2u, 4u);
    configurator->setParam(5u);
    configurator->setParam(0xFFFFFFFFu, 2u); // would wrap to 1 in 32 bits
    configurator->setParam(0u, 0xFFFFFFFFu);
    QVERIFY(configurator->transactionQueue.isEmpty());
    QVERIFY(!configurator->transactionActive);
    // Gives a frame that was sent after all 300 ms to show up.
    QVERIFY(!emu->waitForFrames(1, 300));
    // A refused range is silent: neither signal that ends a batch is emitted, so a caller must not
    // wait for one.
    QCOMPARE(updated->count() + failed->count() + acknowledged->count(), 0);
}

void TestTaluConfigurator::replyChecks_data()
{
    QTest::addColumn<QString>("operation");
    // The command byte of the request whose reply is altered. It has to match the operation: 4 for
    // setParam(1,4), but 1 for setParam(2).
    QTest::addColumn<quint8>("faultCommand");
    QTest::addColumn<int>("replyCode"); // -1: the module's own
    QTest::addColumn<QByteArray>("replyPayload"); // null: the module's own
    QTest::addColumn<int>("failure"); // -1: accepted
    QTest::addColumn<QString>("stored");

    // Left null on purpose: replyChecks tests isNull(), so an empty but non-null array would count
    // as a replacement payload.
    const QByteArray own;
    // Parameter 0 stays 0 because the run starts at 1; 68 and 85 are the module's 0x44 and 0x55.
    const QString readBack = QStringLiteral("p=0,22,33,68,85 v=0.0.0.0 c=0");

    // Commands confirmed by the acknowledge code only.
    QTest::newRow("setParam(2) ack") << "setParam(2)" << quint8(1) << -1 << own << -1 << untouched;
    QTest::newRow("setParam(2) code 2") << "setParam(2)" << quint8(1) << 2 << own << 0 << untouched;
    QTest::newRow("setParam(1,4) ack") << "setParam(1,4)" << quint8(4) << -1 << own << -1 << untouched;
    // Sending back the request's own command number does not count as an acknowledgement.
    QTest::newRow("setParam(1,4) code 4") << "setParam(1,4)" << quint8(4) << 4 << own << 0 << untouched;
    QTest::newRow("writeParam ack") << "writeParam()" << quint8(5) << -1 << own << -1 << untouched;
    QTest::newRow("writeParam code 5") << "writeParam()" << quint8(5) << 5 << own << 0 << untouched;
    QTest::newRow("defaultParam ack") << "defaultParam()" << quint8(9) << -1 << own << -1 << untouched;
    QTest::newRow("defaultParam code 0") << "defaultParam()" << quint8(9) << 0 << own << 0 << untouched;
    QTest::newRow("presetParam ack, payload ignored")
        << "presetParam(1)" << quint8(10) << -1 << wordBytes({ 9, 9 }) << -1 << untouched;
    QTest::newRow("presetParam code 10") << "presetParam(1)" << quint8(10) << 10 << own << 0 << untouched;

    // Single parameter.
    QTest::newRow("readParam(3)") << "readParam(3)" << quint8(2) << -1 << own << -1 << "p=0,0,0,68,0 v=0.0.0.0 c=0";
    // Index 4 is a valid parameter but not the one asked for, so its value must not land in any
    // slot.
    QTest::newRow("readParam(3) answered for index 4")
        << "readParam(3)" << quint8(2) << -1 << wordBytes({ 4, 99 }) << 0 << untouched;
    QTest::newRow("readParam(3) code 3") << "readParam(3)" << quint8(2) << 3 << own << 0 << untouched;
    // An index and a value take 8 bytes. One byte less and the reply is refused, although the
    // index can still be read.
    QTest::newRow("readParam(3) 7 bytes")
        << "readParam(3)" << quint8(2) << -1 << wordBytes({ 3, 1 }).left(7) << 0 << untouched;
    QTest::newRow("readParam(3) index 5") << "readParam(3)" << quint8(2) << -1 << wordBytes({ 5, 1 }) << 0 << untouched;

    // Runs of parameters.
    QTest::newRow("readParam(1,4)") << "readParam(1,4)" << quint8(3) << -1 << own << -1 << readBack;
    // The pairs must name the parameters asked for, each once, in any order.
    QTest::newRow("readParam(1,4) in another order")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 4, 1, 2, 2, 3, 3, 1, 4 }) << -1
        << "p=0,4,2,3,1 v=0.0.0.0 c=0";
    // All four indices lie in the range asked for, and still the reply is refused: a range check
    // alone would accept it and leave 3 and 4 unread.
    QTest::newRow("readParam(1,4) naming 1, 2, 1, 2")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 1, 1, 2, 2, 1, 3, 2, 4 }) << 0 << untouched;
    QTest::newRow("readParam(1,4) one index repeated, one missing")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 4, 1, 4, 2, 0, 3, 0, 4 }) << 0 << untouched;
    QTest::newRow("readParam(1,4) index 0, not asked for")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 1, 1, 2, 2, 3, 3, 0, 4 }) << 0 << untouched;
    // Reading stops after the four pairs asked for. The fifth would set parameter 0 to 5, but the
    // stored text keeps 0 there.
    QTest::newRow("readParam(1,4) extra pair after the four")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 1, 1, 2, 2, 3, 3, 4, 4, 0, 5 }) << -1
        << "p=0,1,2,3,4 v=0.0.0.0 c=0";
    QTest::newRow("readParam() all five")
        << "readParam()" << quint8(3) << -1 << own << -1 << "p=11,22,33,68,85 v=0.0.0.0 c=0";
    QTest::newRow("readParam(1,4) code 2") << "readParam(1,4)" << quint8(3) << 2 << own << 0 << untouched;
    // Three pairs make 24 bytes where four need 32. The three good pairs are not stored either, so
    // a run is taken whole or not at all.
    QTest::newRow("readParam(1,4) 24 bytes")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 1, 1, 2, 2, 3, 3 }) << 0 << untouched;
    QTest::newRow("readParam(1,4) pair index 5")
        << "readParam(1,4)" << quint8(3) << -1 << wordBytes({ 1, 1, 2, 2, 3, 3, 5, 4 }) << 0 << untouched;
    // The code is forced to 3, which other runs are accepted with, so the refusal comes from the
    // range: 3 + 4 = 7 exceeds the five parameters.
    QTest::newRow("readParam(3,4) beyond the parameters")
        << "readParam(3,4)" << quint8(3) << 3 << wordBytes({ 3, 1, 4, 2, 3, 3, 4, 4 }) << 0 << untouched;
    QTest::newRow("readParam(1,0) without 8 bytes")
        << "readParam(1,0)" << quint8(3) << 3 << wordBytes({ 1 }) << 0 << untouched;
    // A count of 0 still needs 8 payload bytes. With them the reply is accepted, yet the pair for
    // parameter 1 is not stored, because no pair was asked for.
    QTest::newRow("readParam(1,0) with 8 bytes")
        << "readParam(1,0)" << quint8(3) << 3 << wordBytes({ 1, 1 }) << -1 << untouched;

    // Versions.
    QTest::newRow("getConfigVersion") << "getConfigVersion()" << quint8(7) << -1 << own << -1
                                      << "p=0,0,0,0,0 v=0.0.0.0 c=C0FFEE";
    QTest::newRow("getConfigVersion 3 bytes")
        << "getConfigVersion()" << quint8(7) << -1 << wordBytes({ 1 }).left(3) << 0 << untouched;
    QTest::newRow("getConfigVersion code 8") << "getConfigVersion()" << quint8(7) << 8 << own << 0 << untouched;
    QTest::newRow("getTALUVersion") << "getTALUVersion()" << quint8(8) << -1 << own << -1
                                    << "p=0,0,0,0,0 v=1.2.4660.12345678 c=0";
    // The payload is a two-byte patch, minor, major and a four-byte build: 8000 gives 128, FF 255,
    // FE 254 and 01000080 the build 0x80000001. Signed bytes would turn 255 and 254 negative.
    QTest::newRow("getTALUVersion high bytes unsigned")
        << "getTALUVersion()" << quint8(8) << -1 << QByteArray::fromHex("8000FFFE01000080") << -1
        << "p=0,0,0,0,0 v=254.255.128.80000001 c=0";
    QTest::newRow("getTALUVersion 7 bytes")
        << "getTALUVersion()" << quint8(8) << -1 << QByteArray::fromHex("34120201785634") << 0 << untouched;
    QTest::newRow("getTALUVersion code 6") << "getTALUVersion()" << quint8(8) << 6 << own << 0 << untouched;

    // The jump takes any answer; requests without a valid command take none.
    QTest::newRow("jumpToBootloader ack") << "jumpToBootloader()" << quint8(11) << -1 << own << -1 << untouched;
    QTest::newRow("jumpToBootloader odd reply")
        << "jumpToBootloader()" << quint8(11) << 0x15 << wordBytes({ 5, 5 }) << -1 << untouched;
    // Even a reply with code 6, which confirms the write commands, does not make these numbers
    // acceptable.
    QTest::newRow("command 0") << "command 0" << quint8(0) << 6 << own << 0 << untouched;
    QTest::newRow("command 6") << "command 6" << quint8(6) << 6 << own << 0 << untouched;
    QTest::newRow("command 12") << "command 12" << quint8(12) << 6 << own << 0 << untouched;
}

void TestTaluConfigurator::replyChecks()
{
    QFETCH(QString, operation);
    QFETCH(quint8, faultCommand);
    QFETCH(int, replyCode);
    QFETCH(QByteArray, replyPayload);
    QFETCH(int, failure);
    QFETCH(QString, stored);

    emu->setAnswerJumpToBootloader(true);
    // Code and payload are separate faults, so a row can change either one or both. They must be
    // in place before the request goes out.
    if (replyCode >= 0)
        emu->addFault(Fault { FaultKind::ReplyCode, faultCommand, 1, replyCode, {} });
    if (!replyPayload.isNull())
        emu->addFault(Fault { FaultKind::ReplacePayload, faultCommand, 1, 0, replyPayload });

    invoke(*configurator, operation);
    QVERIFY(waitForBatchEnd());
    QTest::qWait(20); // a second signal would show here
    QCOMPARE(this->stored(), stored);
    const bool accepted = failure < 0;
    // A batch ends with exactly one of the two signals, whichever way the reply is judged.
    QCOMPARE(updated->count(), accepted ? 1 : 0);
    QCOMPARE(failed->count(), accepted ? 0 : 1);
    if (!accepted)
        QCOMPARE(int(failed->first().first().value<TALU_Configurator::configFailure_e>()), failure);
    // Of the commands confirmed by an acknowledgement, writeParam is the one that signals
    // writeAcknowledged; setParam, defaultParam and presetParam report through the update alone.
    const bool acknowledges = accepted && operation == "writeParam()";
    QCOMPARE(acknowledged->count(), acknowledges ? 1 : 0);
    if (acknowledges)
        QCOMPARE(acknowledged->first().first().value<TALU_Configurator::configCommand_e>(),
            TALU_Configurator::CONFIG_CMD_WRITE_PARAMS);
}

void TestTaluConfigurator::readSequence()
{
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    QCOMPARE(configurator->transactionQueue.size(), 1); // the second waits for the first's result
    QVERIFY(waitForBatchEnd());
    // Leaves time for a surplus frame or signal, so that the counts below also prove that nothing
    // came twice.
    QTest::qWait(50);

    // The update belongs to the batch and not to the command: two requests, one signal, sent once
    // the queue has run empty.
    QCOMPARE(updated->count(), 1);
    QCOMPARE(failed->count(), 0);
    QCOMPARE(stored(), QString("p=0,22,33,68,85 v=1.2.4660.12345678 c=0"));
    QCOMPARE(emu->transcript().size(), 2);
    QCOMPARE(frame(0), QByteArray("0800"));
    QCOMPARE(frame(1), QByteArray("03080100000004000000"));
}

void TestTaluConfigurator::writeSequence()
{
    // Fills parameters 1 to 4 from the module first. The later setParam(1, 4) sends all four, so
    // without this read it would write zeros over the two that are not edited.
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd());
    emu->clearTranscript();

    // Record how far the wire had got when the acknowledgement was signalled.
    int framesAtAcknowledge = -1;
    // The lambda runs while the signal is being emitted, so it sees the transcript as it stood
    // then and not as it is at the end.
    connect(configurator.get(), &TALU_Configurator::writeAcknowledged, this,
        [&] { framesAtAcknowledge = emu->transcript().size(); });
    configurator->params[1].value = 27;
    configurator->params[2].value = 57600;
    configurator->setParam(1, 4);
    configurator->writeParam();
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd(8000));
    QTest::qWait(50);

    // One update for the opening read and one for the batch of four commands.
    QCOMPARE(updated->count(), 2);
    QCOMPARE(failed->count(), 0);
    QCOMPARE(acknowledged->count(), 1);
    // The frames by then are the set and the write. A third would mean that the next command had
    // started before the acknowledgement was reported.
    QCOMPARE(framesAtAcknowledge, 2);
    QCOMPARE(emu->transcript().size(), 4);
    QCOMPARE(frame(0), hex(QByteArray::fromHex("0428") + wordBytes({ 1, 4, 1, 27, 2, 57600, 3, 0x44, 4, 0x55 })));
    QCOMPARE(frame(1), QByteArray("0500"));
    QCOMPARE(frame(2), QByteArray("0800"));
    QCOMPARE(frame(3), QByteArray("03080100000004000000"));
    QCOMPARE(emu->flashParam(1), 27u);
    QCOMPARE(emu->flashParam(2), 57600u);
    QCOMPARE(emu->flashParam(3), 0x44u);
    QCOMPARE(stored(), QString("p=0,27,57600,68,85 v=1.2.4660.12345678 c=0"));
}

void TestTaluConfigurator::setPresetSequence()
{
    QList<QByteArray> order;
    connect(configurator.get(), &TALU_Configurator::writeAcknowledged, this, [&] { order << "ack"; });
    connect(configurator.get(), &TALU_Configurator::updateConfigValues, this, [&] { order << "update"; });
    // The preset is read back before it is written to flash, so the acknowledgement comes from the
    // last command and must still precede the update that ends the batch.
    configurator->presetParam(1);
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    configurator->writeParam();
    QVERIFY(waitForBatchEnd(8000));
    QTest::qWait(50);

    QCOMPARE(order, QList<QByteArray>({ "ack", "update" }));
    QCOMPARE(failed->count(), 0);
    QCOMPARE(emu->transcript().size(), 4);
    QCOMPARE(frame(0), QByteArray("0a0401000000"));
    QCOMPARE(frame(3), QByteArray("0500"));
    // Starts at 1 because the sequence reads parameters 1 to 4; parameter 0 is not fetched and
    // would not match.
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(configurator->params[i].value, ModuleEmulator::presetValues[1][i]);
        QCOMPARE(emu->flashParam(i), ModuleEmulator::presetValues[1][i]);
    }
}

void TestTaluConfigurator::transactionErrorEmptiesQueue()
{
    const QTemporaryDir dir;
    // A name inside a new, empty directory cannot exist, so opening the port fails whatever
    // devices the machine has.
    configurator->portName = dir.filePath("absent-tty");
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd());
    QTest::qWait(50);
    // Two commands were queued but one failure is reported: the read is dropped without a signal
    // of its own.
    QCOMPARE(failed->count(), 1);
    QCOMPARE(failed->first().first().value<TALU_Configurator::configFailure_e>(),
        TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR);
    QVERIFY(configurator->transactionQueue.isEmpty());
    QVERIFY(!configurator->transactionActive);
    QCOMPARE(emu->transcript().size(), 0);

    // The next request runs alone: nothing of the failed sequence comes along.
    configurator->portName = emu->portName();
    configurator->writeParam();
    QVERIFY(waitForBatchEnd());
    QTest::qWait(50);
    QCOMPARE(emu->transcript().size(), 1);
    QCOMPARE(frame(0), QByteArray("0500"));
    QCOMPARE(acknowledged->count(), 1);
    QCOMPARE(updated->count(), 1);
    QCOMPARE(failed->count(), 1);
}

void TestTaluConfigurator::refusedReplyEmptiesQueue()
{
    // Code 6 is an acknowledgement, which a version request does not accept.
    emu->addFault(Fault { FaultKind::ReplyCode, 8, 1, 6, {} });
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd());
    // Long enough for the read to reach the emulator if it had wrongly stayed in the queue.
    QTest::qWait(300);
    QCOMPARE(failed->count(), 1);
    QCOMPARE(updated->count(), 0);
    QVERIFY(configurator->transactionQueue.isEmpty());
    QCOMPARE(emu->transcript().size(), 1);

    // A later request runs on its own.
    configurator->getConfigVersion();
    QVERIFY(waitForBatchEnd());
    QCOMPARE(updated->count(), 1);
    QCOMPARE(emu->transcript().size(), 2);
}

// The check reads the identifier again and stores nothing of it: what follows goes out only when
// the module gives the words expected, and a reply that is no read of them stops it as any other.
void TestTaluConfigurator::radioIdCheckGuardsWhatFollows_data()
{
    // The lower identifier word, held in parameter 4, where the module has 0x55. The upper word is
    // parameter 3, and the test passes the matching 0x44 for it.
    QTest::addColumn<quint32>("expectedLow");
    QTest::addColumn<int>("replyCode"); // -1: the module's own
    QTest::addColumn<int>("failure"); // -1: none
    QTest::newRow("same module") << 0x55u << -1 << -1;
    QTest::newRow("another module") << 0x56u << -1 << int(TALU_Configurator::CONFIG_FAILURE_OTHER_MODULE);
    // The words would match here, but the reply carries the acknowledge code, so it is refused as
    // invalid before they count. The failure differs from the one for another module.
    QTest::newRow("no read reply") << 0x55u << int(ModuleEmulator::ackCode)
                                   << int(TALU_Configurator::CONFIG_FAILURE_INVALID_RESPONSE);
}

void TestTaluConfigurator::radioIdCheckGuardsWhatFollows()
{
    QFETCH(quint32, expectedLow);
    QFETCH(int, replyCode);
    QFETCH(int, failure);
    if (replyCode >= 0)
        emu->addFault(Fault { FaultKind::ReplyCode, 3, 1, replyCode, {} });
    configurator->checkRadioId(0x44, expectedLow);
    configurator->setParam(1, 1);
    QVERIFY(waitForBatchEnd());
    QTest::qWait(300);
    // Holds for the passing row too: the check compares the two words and leaves params alone.
    QCOMPARE(stored(), untouched);
    // The check goes out as an ordinary read with start 3 and count 2.
    QCOMPARE(frame(0), QByteArray("03080300000002000000"));
    // If the check passes, setParam follows as the second frame. Otherwise the check stays the
    // last thing sent, so nothing is written to the wrong module.
    QCOMPARE(emu->transcript().size(), failure < 0 ? 2 : 1);
    QCOMPARE(failed->count(), failure < 0 ? 0 : 1);
    if (failure >= 0)
        QCOMPARE(failed->first().first().value<TALU_Configurator::configFailure_e>(),
            TALU_Configurator::configFailure_e(failure));
    QVERIFY(configurator->transactionQueue.isEmpty());
}

void TestTaluConfigurator::splitReplyWithinTheReplyTimeIsRead()
{
    // The version arrives in parts and has to be put together before it is judged: all eight bytes
    // are needed for 1.2.4660.12345678, and a partial reply would be refused as too short.
    emu->addFault(Fault { FaultKind::SplitReply, 8, 1, 300, {} });
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd());
    QCOMPARE(failed->count(), 0);
    QCOMPARE(updated->count(), 1);
    QCOMPARE(stored(), QString("p=0,22,33,68,85 v=1.2.4660.12345678 c=0"));
    QCOMPARE(emu->transcript().size(), 2);
}

void TestTaluConfigurator::unansweredJumpThenTheTwoSecondRule()
{
    QElapsedTimer sinceJump;
    configurator->jumpToBootloader();
    sinceJump.start();
    // A QPointer turns null when its object is deleted, which lets the end of the test see that
    // the abandoned transaction was released.
    const QPointer<ConfiguratorTransaction> jump = configurator->currentTransaction;
    QVERIFY(emu->waitForFrames(1, 10000));
    emu->setMode(ModuleEmulator::Mode::Configuration); // the module stays reachable for what follows

    // The waits are measured from the jump, so time spent in waitForFrames is not added on top.
    QTest::qWait(int(1000 - sinceJump.elapsed()));
    configurator->getTALUVersion();
    QCOMPARE(configurator->transactionQueue.size(), 1);
    // At 3000 ms the version request is still waiting. Passing the 2000 ms does not start the
    // queue by itself; the next request that comes in does.
    QTest::qWait(int(3000 - sinceJump.elapsed()));
    QCOMPARE(emu->transcript().size(), 1);
    QCOMPARE(updated->count() + failed->count() + acknowledged->count(), 0);

    configurator->readParam(1, 4);
    QVERIFY(emu->waitForFrames(2, 5000)); // started at once, oldest first
    QCOMPARE(frame(1), QByteArray("0800"));
    QVERIFY(waitForBatchEnd());
    QCOMPARE(frame(2), QByteArray("03080100000004000000"));
    QCOMPARE(updated->count(), 1);
    QCOMPARE(failed->count(), 0);
    QVERIFY(jump.isNull()); // released although it never reported
}

// The start time is taken from the steady clock, which a change of the wall clock (by hand,
// by NTP) does not move; the type says so, and the rule is measured against real time below.
static_assert(
    std::is_same<decltype(TALU_Configurator::transactionStartTime), std::chrono::steady_clock::time_point>::value,
    "the 2000 ms rule must not depend on the wall clock");
static_assert(std::chrono::steady_clock::is_steady, "the steady clock must be monotonic");

void TestTaluConfigurator::twoSecondRuleAtItsEdge()
{
    // The two timers bracket the moment the jump starts. The first reads no less than its true
    // age, so under 2000 there proves it is early enough; the second reads no more, so 2001 there
    // proves the limit has passed.
    QElapsedTimer beforeJump, afterJump;
    beforeJump.start();
    configurator->jumpToBootloader();
    afterJump.start();
    QVERIFY(emu->waitForFrames(1, 10000));
    emu->setMode(ModuleEmulator::Mode::Configuration);

    // Just under 2000 ms after the unanswered start: the request waits.
    while (beforeJump.elapsed() < 1900)
        QThread::msleep(1);
    configurator->getTALUVersion();
    // Checked after the call: if the first timer is already at 2000, the request may have been let
    // through rightly, and the row can prove nothing.
    if (beforeJump.elapsed() >= 2000)
        QSKIP("the machine was too slow to look just before the edge");
    QCOMPARE(configurator->transactionQueue.size(), 1);
    QCOMPARE(emu->transcript().size(), 1);

    // 2001 ms after it: through at once.
    while (afterJump.elapsed() < 2001)
        QThread::msleep(1);
    configurator->readParam(1, 4);
    // The version request has left the queue and is running, and the read just added has taken its
    // place.
    QCOMPARE(configurator->transactionQueue.size(), 1);
    QVERIFY(emu->waitForFrames(2, 5000));
    QCOMPARE(frame(1), QByteArray("0800"));
    QVERIFY(waitForBatchEnd());
    QCOMPARE(updated->count(), 1);
}

void TestTaluConfigurator::busyWhileACommandRunsOrWaits()
{
    QVERIFY(!configurator->isBusy());
    // Keeps the version request running while the read is queued, so both busy states can be
    // observed.
    emu->addFault(Fault { FaultKind::Delay, 8, 1, 300, {} });
    configurator->getTALUVersion();
    QVERIFY(configurator->isBusy()); // running
    configurator->readParam(1, 4);
    QVERIFY(configurator->isBusy()); // running, one waiting
    QVERIFY(waitForBatchEnd());
    // Polled, so the test does not depend on the busy state ending at the very moment the batch
    // signal arrives.
    QTRY_VERIFY(!configurator->isBusy());

    // An unanswered jump holds the line for the 2000 ms of the rule, not longer.
    QElapsedTimer sinceJump;
    sinceJump.start();
    configurator->jumpToBootloader();
    // The transcript still holds the version and the read, so the jump is the third frame.
    QVERIFY(emu->waitForFrames(3, 10000));
    QTest::qWait(1000);
    // Sampled before the clock is read: if the clock then shows less than 2000 ms, the sample was
    // certainly taken within the limit.
    const bool busy = configurator->isBusy();
    QVERIFY2(sinceJump.elapsed() < 2000, "the machine was too slow to look before the 2000 ms were up");
    QVERIFY(busy);
    QTest::qWait(int(2100 - sinceJump.elapsed()));
    // Time alone ends the busy state, with no further request needed.
    QVERIFY(!configurator->isBusy());

    // A failure leaves nothing waiting.
    const QTemporaryDir dir;
    configurator->portName = dir.filePath("absent-tty");
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd());
    QTRY_VERIFY(!configurator->isBusy());
}

void TestTaluConfigurator::finishedTransactionsAreReleased()
{
    // Linux lists each thread of the process as a directory here. Where the path does not exist
    // both counts are 0 and the comparison says nothing.
    const auto threadCount = [] { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    const int threadsBefore = threadCount();
    int destroyed = 0;
    // A thread or transaction kept per exchange shows in a few dozen as well as in hundreds.
    constexpr int reads = 40;
    for (int read = 0; read < reads; ++read) {
        configurator->readParam(1, 4);
        QVERIFY(configurator->currentTransaction);
        // Connected before the event loop runs again, so the end of even a very quick exchange is
        // counted.
        connect(configurator->currentTransaction, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
        QVERIFY(waitForBatchEnd());
    }
    // Deletion may follow the batch signal by a turn of the event loop, so the count is polled.
    QTRY_COMPARE(destroyed, reads);
    QCOMPARE(updated->count(), reads);
    QVERIFY(configurator->currentTransaction == nullptr);
    QCOMPARE(threadCount(), threadsBefore);
}

void TestTaluConfigurator::destroyingWithAnExchangeRunning()
{
    // Without a reply the exchange is still waiting when the configurator is destroyed further
    // down.
    emu->addFault(Fault { FaultKind::NoReply, 8, 1, 0, {} });
    configurator->getTALUVersion();
    QVERIFY(emu->waitForFrames(1, 10000));
    QPointer<ConfiguratorTransaction> running = configurator->currentTransaction;
    // The spies are released before the object they watch. The later resets in cleanup then meet
    // null pointers, which is harmless.
    updated.reset();
    acknowledged.reset();
    failed.reset();
    configurator.reset(); // waits for the exchange; its late result goes nowhere
    QVERIFY(running.isNull());
    // Delivers whatever is still posted; an event aimed at the destroyed configurator would show
    // itself here.
    QCoreApplication::processEvents();
}

// Each command goes to the port it was queued with, whatever the port name says when it starts.
void TestTaluConfigurator::queuedCommandsKeepTheirPort()
{
    ModuleEmulator other;
    QVERIFY(other.start());
    QStringList resultPorts;
    // The port is read inside the signal, so each entry is the port the finished batch ran on and
    // not the current portName.
    connect(configurator.get(), &TALU_Configurator::updateConfigValues, this,
        [&] { resultPorts << configurator->resultPortName; });
    configurator->getTALUVersion();
    configurator->readParam(1, 4);
    // Changed while the version request runs and the read waits. The read must still reach the
    // first emulator, and the second one stays silent.
    configurator->portName = other.portName();
    QVERIFY(waitForBatchEnd());
    QTest::qWait(50);
    QCOMPARE(emu->transcript().size(), 2);
    QCOMPARE(frame(1), QByteArray("03080100000004000000"));
    QVERIFY(other.transcript().isEmpty());
    QCOMPARE(resultPorts, QStringList { emu->portName() });

    // Queued after the change, so this one goes to the second emulator.
    configurator->getTALUVersion();
    QVERIFY(waitForBatchEnd());
    QCOMPARE(other.transcript().size(), 1);
    QCOMPARE(resultPorts, QStringList({ emu->portName(), other.portName() }));
}

// The window's thread is held past 2000 ms, as by the pause before an update: the first result
// is still waiting for it when the rule gives that transaction up and starts the next.
void TestTaluConfigurator::lateResultOfAGivenUpTransactionChangesNothing()
{
    configurator->getTALUVersion();
    QVERIFY(emu->waitForFrames(1, 2000));
    // Sleeps without running the event loop. The reply comes in meanwhile, but its result cannot
    // be delivered until processEvents below.
    QThread::msleep(2100);
    // Keeps the read running, so that the late result arrives while another transaction is the
    // current one.
    emu->addFault(Fault { FaultKind::Delay, 3, 1, 300, {} });
    configurator->readParam(1, 4); // starts at once: the version request is given up
    configurator->writeParam(); // waits for the read's result
    QCOMPARE(configurator->transactionQueue.size(), 1);

    QCoreApplication::processEvents(); // the version's late result
    QVERIFY(configurator->transactionActive);
    // Had the late result been taken for the read's, the write would have left the queue by now
    // and the version would be stored.
    QCOMPARE(configurator->transactionQueue.size(), 1);
    QCOMPARE(updated->count() + failed->count(), 0);
    QCOMPARE(stored(), untouched);

    QVERIFY(waitForBatchEnd(8000));
    QTest::qWait(100);
    QCOMPARE(failed->count(), 0);
    QCOMPARE(updated->count(), 1);
    QCOMPARE(acknowledged->count(), 1);
    // The version stays at zero to the end: the result of a transaction that was given up is
    // dropped, not stored later.
    QCOMPARE(stored(), QString("p=0,22,33,68,85 v=0.0.0.0 c=0"));
    QCOMPARE(emu->transcript().size(), 3);
    QCOMPARE(frame(2), QByteArray("0500"));
}

// The checks queued beside the commands go when the queue is emptied from outside (as an update
// does before its jump): a read queued next is a read, not a check of what was queued before.
void TestTaluConfigurator::queueEmptiedFromOutsideTakesItsChecksAlong()
{
    // Holds the version request on the line while the queue behind it is filled and cleared.
    emu->addFault(Fault { FaultKind::Delay, 8, 1, 300, {} });
    configurator->getTALUVersion();
    // Neither word matches the module's 0x44 and 0x55, so a check left behind would turn the read
    // below into a failure.
    configurator->checkRadioId(0x99, 0x99);
    // Removes what is waiting. The running version request is not in the queue and still stores
    // its result.
    configurator->transactionQueue.clear();
    configurator->readParam(1, 4);
    QVERIFY(waitForBatchEnd());
    QTest::qWait(50);
    QCOMPARE(failed->count(), 0);
    QCOMPARE(updated->count(), 1);
    QCOMPARE(stored(), QString("p=0,22,33,68,85 v=1.2.4660.12345678 c=0"));
}

// Provides a QCoreApplication, whose event loop the waits and delayed results need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestTaluConfigurator)
#include "tst_taluconfigurator.moc"
