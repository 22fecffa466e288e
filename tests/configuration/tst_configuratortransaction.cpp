/*
 * Runs single request and reply exchanges over a pseudo-terminal and checks the reported error,
 * the reply and the bytes sent. Each exchange works on its own thread, and runTransaction() waits
 * for that thread and then processes events so that the queued result arrives. In these tests
 * error 0 is a complete reply, 1 a request that was never sent, and 2 a reply that stayed
 * incomplete. Faults set in the emulator beforehand produce the bad replies. Other tests cover the
 * locking of the port and when it is released.
 */
#include "ConfiguratorTransaction.h"
#include "ModuleEmulator.h"
#include "TestPlatform.h"

#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using Transaction = ConfiguratorTransaction::transaction_s;
using Fault = ModuleEmulator::Fault;
using FaultKind = ModuleEmulator::FaultKind;
Q_DECLARE_METATYPE(ModuleEmulator::FaultKind)

// One exchange each, against the emulated module on a pseudo-terminal.
class TestConfiguratorTransaction : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exchange_data();
    void exchange();
    void unansweredJumpIsSilent();
    void portThatCannotBeOpenedGivesError1();
    void portLockedByAnotherProgramGivesError1();
    void oversizedPayloadIsRefusedUnsent();
    void portIsClosedAndReusableAfterEachExchange();
    void destroyingWaitsForTheExchange();
    void portIsFreeWhenTheResultIsReported();

private:
    // One reported result. The request is included so that a test can check it comes back
    // unchanged.
    struct Outcome {
        ConfiguratorTransaction::transactionError_e error;
        Transaction request;
        Transaction reply;
    };
    // Runs one transaction to its end; the outcomes it reported (none or one).
    QList<Outcome> runTransaction(const QString& port, quint8 command, const QByteArray& payload = {});

    // Made anew by init() before each test function and each data row, so faults and transcripts
    // do not carry over.
    std::unique_ptr<ModuleEmulator> emu;
};

namespace {
// Payload for the version that init() sets: 0x1234 low byte first, then 2 and 1, then 0x12345678
// low byte first.
const QByteArray versionReply = QByteArray::fromHex("3412020178563412");
}

void TestConfiguratorTransaction::initTestCase()
{
    // The result crosses threads as a queued signal, and Qt can copy the arguments into the event
    // only if their types are registered.
    qRegisterMetaType<ConfiguratorTransaction::transaction_s>("ConfiguratorTransaction::transaction_s");
    qRegisterMetaType<ConfiguratorTransaction::transactionError_e>("ConfiguratorTransaction::transactionError_e");
}

void TestConfiguratorTransaction::init()
{
    emu = std::make_unique<ModuleEmulator>();
    QVERIFY(emu->start());
    emu->setFirmwareVersion(0x1234, 2, 1, 0x12345678);
}

void TestConfiguratorTransaction::cleanup()
{
    emu.reset();
}

QList<TestConfiguratorTransaction::Outcome> TestConfiguratorTransaction::runTransaction(
    const QString& port, quint8 command, const QByteArray& payload)
{
    QList<Outcome> outcomes;
    ConfiguratorTransaction transaction(port, command, payload);
    QObject receiver; // on this thread, so the result arrives queued as in the product
    connect(&transaction, &ConfiguratorTransaction::transactionComplete, &receiver,
        [&outcomes](ConfiguratorTransaction::transactionError_e error, Transaction request, Transaction reply) {
            outcomes.append({ error, request, reply });
        });
    transaction.beginTransaction();
    // Blocks this thread without processing events, so the result is still waiting in the queue
    // when the exchange ends.
    if (!transaction.wait(10000))
        qFatal("transaction did not end");
    // Delivers the queued result; without this call the list would be empty even after a good
    // exchange.
    QCoreApplication::processEvents();
    return outcomes;
}

void TestConfiguratorTransaction::exchange_data()
{
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("faultKind"); // -1: none
    QTest::addColumn<int>("faultValue");
    QTest::addColumn<QByteArray>("faultPayload");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("replyCode");
    QTest::addColumn<QByteArray>("replyPayload");

    const QByteArray none;
    // Two little-endian words, first index 1 and count 4.
    const QByteArray readRange = QByteArray::fromHex("0100000004000000");
    // 200 is above 127: a length byte read as a signed char would come out as -56.
    const QByteArray big(200, '\x5A');
    QTest::newRow("complete reply") << quint8(8) << none << -1 << 0 << none << 0 << 8 << versionReply;
    QTest::newRow("header-only reply") << quint8(5) << none << -1 << 0 << none << 0 << 6 << none;
    QTest::newRow("length byte 200") << quint8(8) << none << int(FaultKind::ReplacePayload) << 0 << big << 0 << 8
                                     << big;
    QTest::newRow("extra bytes after the reply ignored")
        << quint8(8) << none << int(FaultKind::ExtraBytes) << 7 << none << 0 << 8 << versionReply;
    // The exchange does not judge the reply code. It passes on whatever code arrives with a
    // complete frame.
    QTest::newRow("wrong reply code still error 0")
        << quint8(3) << readRange << int(FaultKind::ReplyCode) << 0x42 << none << 0 << 0x42 << none;
    QTest::newRow("no reply") << quint8(8) << none << int(FaultKind::NoReply) << 0 << none << 2 << 0 << none;
    QTest::newRow("single byte") << quint8(8) << none << int(FaultKind::Truncate) << 1 << none << 2 << 0 << none;
    // Once the two header bytes have arrived the reply code is reported, even though the payload
    // is missing and the error is 2. With a single byte the code stays 0.
    QTest::newRow("header without payload")
        << quint8(8) << none << int(FaultKind::Truncate) << 2 << none << 2 << 8 << none;
    // The whole frame is 2 + 8 = 10 bytes, so 9 is one short. The partial payload is not handed
    // out.
    QTest::newRow("payload short by one")
        << quint8(8) << none << int(FaultKind::Truncate) << 9 << none << 2 << 8 << none;
    // This row and the late ones below bracket the reply time: 300 ms is still in time, 1300 ms is
    // too late.
    QTest::newRow("payload 300 ms after the header")
        << quint8(8) << none << int(FaultKind::SplitReply) << 300 << none << 0 << 8 << versionReply;
    QTest::newRow("payload after the reply time")
        << quint8(8) << none << int(FaultKind::SplitReply) << 1500 << none << 2 << 8 << none;
    QTest::newRow("late reply") << quint8(8) << none << int(FaultKind::Delay) << 1300 << none << 2 << 0 << none;
    QTest::newRow("jump answered") << quint8(11) << none << -1 << 0 << none << 0 << 6 << none;
    // One byte is enough to make this an error, while a jump with no answer at all reports
    // nothing, as unansweredJumpIsSilent() checks.
    QTest::newRow("jump with a short header")
        << quint8(11) << none << int(FaultKind::Truncate) << 1 << none << 2 << 0 << none;
}

void TestConfiguratorTransaction::exchange()
{
    QFETCH(quint8, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, faultKind);
    QFETCH(int, faultValue);
    QFETCH(QByteArray, faultPayload);
    QFETCH(int, error);
    QFETCH(int, replyCode);
    QFETCH(QByteArray, replyPayload);

    if (command == 11)
        emu->setAnswerJumpToBootloader(true);
    if (faultKind >= 0)
        emu->addFault(Fault { FaultKind(faultKind), command, 1, faultValue, faultPayload });

    const QList<Outcome> outcomes = runTransaction(emu->portName(), command, payload);
    // Exactly one result per exchange, for good and bad replies alike.
    QCOMPARE(outcomes.size(), 1);
    const Outcome& outcome = outcomes.first();
    QCOMPARE(int(outcome.error), error);
    QCOMPARE(outcome.request.command, command);
    QCOMPARE(outcome.request.payload, payload);
    QCOMPARE(int(outcome.reply.command), replyCode);
    // The values of a range read are not compared, just the size: 4 parameters of 8 bytes each
    // make 32.
    if (command != 3)
        QCOMPARE(outcome.reply.payload.toHex(), replyPayload.toHex());
    else
        QCOMPARE(outcome.reply.payload.size(), 32);

    QCOMPARE(emu->transcript().size(), 1);
    // A frame is the command, one length byte and the payload; the range read goes out as 03 08
    // and its 8 bytes.
    const QByteArray frame = QByteArray(1, char(command)) + char(payload.size()) + payload;
    QCOMPARE(emu->transcript().first().bytes.toHex(), frame.toHex());

    // Whatever was left on the line, the next exchange starts clean; late bytes are
    // let arrive first (with a margin for a loaded machine), as from a slow module.
    if (command != 11) {
        emu->clearFaults();
        if (faultKind == int(FaultKind::SplitReply) || faultKind == int(FaultKind::Delay))
            QTest::qWait(faultValue + 250);
        const QList<Outcome> next = runTransaction(emu->portName(), 8);
        QCOMPARE(next.size(), 1);
        QCOMPARE(int(next.first().error), 0);
        QCOMPARE(next.first().reply.payload.toHex(), versionReply.toHex());
    }
}

void TestConfiguratorTransaction::unansweredJumpIsSilent()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // No result is reported for a jump without an answer, so the caller learns of its end only
    // from the thread finishing.
    QVERIFY(runTransaction(emu->portName(), 11).isEmpty());
    // Shows that the silence was waited out, so a module that does answer still has its chance.
    QVERIFY(elapsed.elapsed() >= 1000);
    QCOMPARE(emu->transcript().size(), 1);
    QCOMPARE(emu->mode(), ModuleEmulator::Mode::Bootloader);
}

void TestConfiguratorTransaction::portThatCannotBeOpenedGivesError1()
{
    const QTemporaryDir dir;
    // A missing device and an empty port name must both end as an error result, without a crash or
    // a missing result.
    for (const QString& port : { dir.filePath("absent-tty"), QString() }) {
        const QList<Outcome> outcomes = runTransaction(port, 8);
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(int(outcomes.first().error), 1);
        QCOMPARE(int(outcomes.first().reply.command), 0);
    }
    QCOMPARE(emu->transcript().size(), 0);
}

void TestConfiguratorTransaction::portLockedByAnotherProgramGivesError1()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    // Another program holds the module through a link to its port, as root could too.
    const QTemporaryDir dir;
    // A second path to the same device: the lock has to belong to the device itself, as one tied
    // to the path name would miss this holder.
    const QString link = dir.filePath("tqn-link");
    QVERIFY(QFile::link(emu->portName(), link));
    // A flock lock belongs to the open file, so two separate opens conflict even inside this one
    // process, just as two programs would.
    const int other = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

    const QList<Outcome> outcomes = runTransaction(emu->portName(), 8);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(int(outcomes.first().error), 1);
    QVERIFY(!emu->waitForFrames(1, 300));

    // Once it lets go, the exchange goes ahead, and holds the lock itself meanwhile. The probe is
    // opened first: once the exchange has the port in exclusive mode only root could open it.
    ::close(other);
    const int probe = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(probe >= 0);
    // The reply comes 400 ms late, which keeps the exchange running while the probe tries to take
    // the lock.
    emu->addFault(Fault { FaultKind::Delay, 8, 1, 400, {} });
    ConfiguratorTransaction transaction(emu->portName(), 8, {});
    transaction.beginTransaction();
    // The frame has arrived, so the exchange already holds the port; trying earlier could take the
    // lock before it.
    QVERIFY(emu->waitForFrames(1, 10000));
    QCOMPARE(::flock(probe, LOCK_EX | LOCK_NB), -1);
    QCOMPARE(errno, EWOULDBLOCK);
    ::close(probe);
    QVERIFY(transaction.wait(5000));
}

void TestConfiguratorTransaction::oversizedPayloadIsRefusedUnsent()
{
    // The length field is one byte, and 256 would not fit in it (its low byte is 0), so the
    // request must be refused before anything is sent.
    const QList<Outcome> outcomes = runTransaction(emu->portName(), 4, QByteArray(256, '\1'));
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(int(outcomes.first().error), 1);
    QVERIFY(!emu->waitForFrames(1, 200));

    const QList<Outcome> largest = runTransaction(emu->portName(), 0x30, QByteArray(255, '\1'));
    QCOMPARE(largest.size(), 1);
    QCOMPARE(int(largest.first().error), 0);
    QCOMPARE(emu->transcript().size(), 1);
    // 2 header bytes and 255 of payload. The transcript holds this one frame, which also shows
    // that the refused request never went out.
    QCOMPARE(emu->transcript().first().bytes.size(), 257);
}

void TestConfiguratorTransaction::portIsClosedAndReusableAfterEachExchange()
{
    // The first round gets no reply, the second just 3 bytes and the third a normal answer; the
    // port must be free again after each.
    emu->addFault(Fault { FaultKind::NoReply, 7, 1, 0, {} });
    emu->addFault(Fault { FaultKind::Truncate, 7, 2, 3, {} });
    for (int round = 0; round < 3; ++round) {
        runTransaction(emu->portName(), 7);
        // The exchange holds the port exclusively while open.
        QSerialPort port(emu->portName());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    }
    QCOMPARE(emu->transcript().size(), 3);
}

void TestConfiguratorTransaction::destroyingWaitsForTheExchange()
{
    // Without a reply the exchange lasts its full reply time, so there is still something to wait
    // for when the object goes out of scope.
    emu->addFault(Fault { FaultKind::NoReply, 8, 1, 0, {} });
    QElapsedTimer elapsed;
    elapsed.start();
    {
        ConfiguratorTransaction transaction(emu->portName(), 8, {});
        transaction.beginTransaction();
    }
    // Nothing in the block waits explicitly, so the second must have passed in the destructor.
    QVERIFY(elapsed.elapsed() >= 1000);
}

// Whoever gets the result may start the next exchange on the port at once, from another thread or
// another configurator (a station's job after its probe): by then the lock must be given back, or
// on a loaded machine the next exchange finds the port busy.
void TestConfiguratorTransaction::portIsFreeWhenTheResultIsReported()
{
    ConfiguratorTransaction transaction(emu->portName(), 8, {});
    const QByteArray path = QFile::encodeName(emu->portName());
    // -2 means that no result was reported, -3 that the port could not be opened and -1 that it
    // was still locked; 0 is the pass.
    int lockedAtResult = -2;
    // Direct: on the exchange's own thread, at the moment it reports.
    connect(
        &transaction, &ConfiguratorTransaction::transactionComplete, &transaction,
        [&](ConfiguratorTransaction::transactionError_e, Transaction, Transaction) {
            const int next = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            lockedAtResult = next < 0 ? -3 : ::flock(next, LOCK_EX | LOCK_NB);
            if (next >= 0)
                ::close(next);
        },
        Qt::DirectConnection);
    transaction.beginTransaction();
    // The thread has ended once this returns true, so the value it wrote can be read here without
    // a race.
    QVERIFY(transaction.wait(5000));
    QCOMPARE(lockedAtResult, 0);
}

QTEST_GUILESS_MAIN(TestConfiguratorTransaction)
#include "tst_configuratortransaction.moc"
