/*
 * Tests the serial link of TALU_Updater_Worker byte by byte over a pseudo-terminal, without
 * hardware. The worker opens the slave side as its port, while the test writes replies to the
 * master side and reads there what the worker sent. Framing, time-outs, exclusive use of the port
 * and loss of the line are covered. A fresh terminal and an opened worker are set up before each
 * test row. The worker's open and send calls return true on failure, hence the negated checks
 * where success is expected.
 */
#include "TALU_Updater_Worker.h"
#include "TestPlatform.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <sys/file.h>

namespace {
// A bare pseudo-terminal: the test plays the module on the master side and
// controls every byte; the worker opens the slave like any serial port.
class RawLine {
public:
    // If openpty fails, path stays empty and isOpen reports it.
    RawLine()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios settings {};
        tcgetattr(slave, &settings);
        // Raw mode stops the terminal from echoing or interpreting bytes. Without it the length
        // byte 03 in FF1403050102B1 would count as Ctrl-C and never reach the worker.
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        path = QString::fromLocal8Bit(name);
        // Opened now: once a host has the port in exclusive mode only root could open it again.
        spare = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~RawLine()
    {
        closeMaster();
        // The master is already closed here; descriptors that were never opened are still -1 and
        // are skipped.
        for (const int fd : { slave, spare }) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool isOpen() const { return !path.isEmpty(); }
    // A partial write counts as failure; nothing is retried.
    bool send(const QByteArray& bytes) const
    {
        return ::write(master, bytes.constData(), bytes.size()) == bytes.size();
    }
    // Everything the host wrote, once `count` bytes have come or after the time-out.
    QByteArray receive(int count, int timeoutMs = 10000) const
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (bytes.size() < count && timer.elapsed() < timeoutMs) {
            pollfd pfd { master, POLLIN, 0 };
            // Waiting in slices of 50 ms lets the loop look at the overall time-out again. A
            // silent line therefore returns what has come so far, perhaps nothing.
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // One read can take more than is still wanted, so the result may be longer than count;
            // surplus bytes from the host then show up in a comparison.
            if (n > 0)
                bytes.append(buffer, int(n));
        }
        return bytes;
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        // Marks the master as closed, so that the destructor does not close the same number again
        // after a test has dropped the line.
        master = -1;
    }

    QString path;
    int spare = -1; // a descriptor of the slave of its own, as another program would hold

private:
    int master = -1;
    // Held open for the object's life: with no slave open, reads on the master would fail once the
    // worker closes its port.
    int slave = -1;
};

// Sets only what a sender chooses; the markers and the valid flag keep their defaults.
TaluBLMessage request(quint8 command, const QByteArray& payload)
{
    TaluBLMessage message;
    message.command = command;
    message.payload = payload;
    return message;
}
} // namespace

// The settings folder serves the whole run, whereas line and worker are replaced for each row, so
// no buffered byte or lock passes from one row to the next.
class TestBootloaderLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sendFramesMessage_data();
    void sendFramesMessage();
    void sendRefusesOverlongPayloadAndClosedPort();
    void receiveParsesOneMessage_data();
    void receiveParsesOneMessage();
    void backToBackMessagesAreTakenOneAtATime();
    void replyInPiecesIsTakenWhole_data();
    void replyInPiecesIsTakenWhole();
    void portHeldByAnotherProgramIsRefused_data();
    void portHeldByAnotherProgramIsRefused();
    void silentLineTimesOut();
    void lostLineEndsWaitPromptly();

private:
    QTemporaryDir settingsDir;
    std::unique_ptr<RawLine> line;
    std::unique_ptr<TALU_Updater_Worker> worker;
};

// Sends user-scope settings to a temporary folder, so that the run neither reads nor changes the
// real ones. This has to precede the first worker, because setPath does not affect QSettings
// objects that already exist.
void TestBootloaderLink::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

// Leaves the worker with its port open, which the tests rely on; a failed check here makes Qt Test
// skip the test function for that row.
void TestBootloaderLink::init()
{
    line = std::make_unique<RawLine>();
    QVERIFY(line->isOpen());
    worker = std::make_unique<TALU_Updater_Worker>(line->path, "fw.enc");
    QVERIFY(!worker->openSerialPort());
    QVERIFY(worker->serialPort.isOpen());
    QCOMPARE(worker->serialPort.baudRate(), 921600);
}

// The worker goes first, so that it closes its port while the terminal behind it still exists.
void TestBootloaderLink::cleanup()
{
    worker.reset();
    line.reset();
}

// A frame is FF, the command, one length byte, the payload and B1. The length counts the payload
// alone: 11223344 gives 04, and an empty payload gives 00.
void TestBootloaderLink::sendFramesMessage_data()
{
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("no payload") << quint8(0x0F) << QByteArray() << QByteArray::fromHex("FF0F00B1");
    QTest::newRow("4-byte payload") << quint8(0x57) << QByteArray::fromHex("11223344")
                                    << QByteArray::fromHex("FF570411223344B1");
    // Payload bytes equal to a marker travel unescaped; only the length, 03 here, tells the
    // receiver where the payload ends.
    QTest::newRow("marker values in payload")
        << quint8(0x48) << QByteArray::fromHex("FFB1FF") << QByteArray::fromHex("FF4803FFB1FFB1");
    // The longest payload that one length byte can announce.
    QTest::newRow("255 bytes") << quint8(0x01) << QByteArray(255, '\x5A')
                               << QByteArray::fromHex("FF01FF") + QByteArray(255, '\x5A') + '\xB1';
}

void TestBootloaderLink::sendFramesMessage()
{
    QFETCH(quint8, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);
    TaluBLMessage message = request(command, payload);
    message.startByte = 0x12; // ignored when sending
    message.endByte = 0x34;
    message.valid = true;
    QVERIFY(!worker->sendBLmessage(message));
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(line->receive(wire.size()).toHex(), wire.toHex());
}

void TestBootloaderLink::sendRefusesOverlongPayloadAndClosedPort()
{
    // 256 does not fit the length byte; cut to eight bits it would announce an empty payload.
    QVERIFY(worker->sendBLmessage(request(0x01, QByteArray(256, 'x'))));
    worker->closeSerialPort();
    QVERIFY(worker->sendBLmessage(request(0x0F, QByteArray())));
    // Covers both refusals: neither may leave even the start of a frame on the wire. The short
    // time-out keeps this wait for nothing brief.
    QVERIFY(line->receive(1, 200).isEmpty());
}

// The invalid rows also state a command and payload, since a bad marker clears the valid flag but
// the fields are still filled in as received.
void TestBootloaderLink::receiveParsesOneMessage_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("version reply") << QByteArray::fromHex("FF1403050102B1") << true << quint8(0x14)
                                   << QByteArray::fromHex("050102");
    QTest::newRow("empty payload") << QByteArray::fromHex("FF1400B1") << true << quint8(0x14) << QByteArray();
    QTest::newRow("wrong start marker") << QByteArray::fromHex("FE1400B1") << false << quint8(0x14) << QByteArray();
    QTest::newRow("wrong end marker") << QByteArray::fromHex("FF1400B2") << false << quint8(0x14) << QByteArray();
    QTest::newRow("wrong end marker after payload")
        << QByteArray::fromHex("FF530199B0") << false << quint8(0x53) << QByteArray::fromHex("99");
}

void TestBootloaderLink::receiveParsesOneMessage()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, valid);
    QFETCH(quint8, command);
    QFETCH(QByteArray, payload);
    // The whole frame is sent before the receive starts; the terminal holds it until the worker
    // reads.
    QVERIFY(line->send(wire));
    const TaluBLMessage message = worker->receiveBLmessage();
    QCOMPARE(message.valid, valid);
    // The markers are reported as they came, even wrong ones: FE1400B1 must give a start byte of
    // FE, not be skipped in search of FF.
    QCOMPARE(message.startByte, quint8(wire.at(0)));
    QCOMPARE(message.command, command);
    QCOMPARE(message.payload, payload);
    QCOMPARE(message.endByte, quint8(wire.back()));
}

void TestBootloaderLink::backToBackMessagesAreTakenOneAtATime()
{
    QVERIFY(line->send(QByteArray::fromHex("FF5300B1FF5400B1")));
    // Makes sure that data has reached the port's own buffer before the receive, as bytesAvailable
    // does not count what the system still holds.
    QTRY_VERIFY(worker->serialPort.bytesAvailable() > 0 || worker->serialPort.waitForReadyRead(100));
    const TaluBLMessage first = worker->receiveBLmessage();
    QVERIFY(first.valid);
    QCOMPARE(first.command, quint8(0x53));
    // Two frames of 4 bytes were sent, so taking exactly the first leaves 4 of the 8.
    QCOMPARE(worker->serialPort.bytesAvailable(), qint64(4));
    QElapsedTimer timer;
    timer.start();
    // The second frame is already buffered and no further data will arrive to announce it, so the
    // receive must look in the buffer before it waits.
    const TaluBLMessage second = worker->receiveBLmessage();
    QVERIFY(timer.elapsed() < 1900); // a wait for more would take the link's 2000 ms
    QVERIFY(second.valid);
    QCOMPARE(second.command, quint8(0x54));
}

// Pieces of a reply, each sent `delayMs` after the previous one; the receive must take
// the whole message when it is complete within 2000 ms of the receive's start, and
// otherwise fail at 2000 ms with what it has consumed.
void TestBootloaderLink::replyInPiecesIsTakenWhole_data()
{
    QTest::addColumn<QList<int>>("delaysMs");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<int>("maximumMs");
    QTest::addColumn<qint64>("leftBuffered");
    const QByteArray header = QByteArray::fromHex("FF1403");
    const QByteArray rest = QByteArray::fromHex("050102B1");
    // The lower bounds sit a little below the sum of the delays, 250 for 300 ms, to allow for
    // timer slack; the upper ones stay well under the 2000 ms time-out.
    QTest::newRow("header, rest 300 ms later")
        << QList<int> { 0, 300 } << QList<QByteArray> { header, rest } << true << 250 << 1500 << qint64(0);
    QTest::newRow("one byte, then the rest in two pieces")
        << QList<int> { 0, 200, 200 } << QList<QByteArray> { header.left(1), header.mid(1) + rest.left(1), rest.mid(1) }
        << true << 350 << 1500 << qint64(0);
    // The header announces 3 bytes, so 4 are due with the end marker. Only 05 comes, and it must
    // stay in the buffer: 1 left.
    QTest::newRow("rest never comes") << QList<int> { 0 } << QList<QByteArray> { header + rest.left(1) } << false
                                      << 1900 << 2600 << qint64(1);
    // 1200 ms + 1200 ms: each piece within 2000 ms of the previous, but not of the start.
    QTest::newRow("rest after the overall time-out")
        << QList<int> { 1200, 1200 } << QList<QByteArray> { header, rest } << false << 1900 << 2300 << qint64(0);
}

void TestBootloaderLink::replyInPiecesIsTakenWhole()
{
    QFETCH(QList<int>, delaysMs);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, valid);
    QFETCH(int, minimumMs);
    QFETCH(int, maximumMs);
    QFETCH(qint64, leftBuffered);
    QElapsedTimer timer;
    timer.start();
    // The pieces are sent from a second thread because receiveBLmessage blocks this one. The
    // lambda refers to locals of this function, so the thread must end before they do.
    std::thread module([&] {
        for (int k = 0; k < pieces.size(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs.at(k)));
            line->send(pieces.at(k));
        }
    });
    const TaluBLMessage message = worker->receiveBLmessage();
    // Read before the join, which in the last row would add the wait for the late piece.
    const qint64 elapsed = timer.elapsed();
    // Joined ahead of the checks: a failing one returns from the function, and destroying a thread
    // that is still joinable ends the whole process.
    module.join();
    QVERIFY2(elapsed >= minimumMs && elapsed <= maximumMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(message.valid, valid);
    QCOMPARE(message.command, quint8(0x14)); // the header is taken in every case
    if (valid) {
        QCOMPARE(message.payload, QByteArray::fromHex("050102"));
        QCOMPARE(message.endByte, quint8(0xB1));
    }
    // In the last row the late piece has been sent by now, but the port has not read it from the
    // system since the receive ended, so 0 is still right.
    QCOMPARE(worker->serialPort.bytesAvailable(), leftBuffered); // nothing beyond the header is consumed
}

// Another program holding the port (by its path or through a link to it) must keep the
// update out, whatever Qt's own lock file says.
void TestBootloaderLink::portHeldByAnotherProgramIsRefused_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("same path") << false;
    QTest::newRow("through a link") << true;
}

void TestBootloaderLink::portHeldByAnotherProgramIsRefused()
{
    QFETCH(bool, throughLink);
    if (!TQN_POSIX)
        QSKIP("the Qt-only build takes no lock of its own beyond Qt's");
    // The worker of init() holds the port: a second descriptor cannot take the lock.
    const int other = line->spare;
    QVERIFY(other >= 0);
    // flock locks belong to an open file description, so two separate opens conflict even within
    // one process. That lets the test play the other program itself.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
    worker->closeSerialPort();
    // Shows that closing the port gives the lock up, and from here on the test holds it.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

    const QString link = settingsDir.filePath("module-link");
    // The folder outlives the rows and QFile::link does not replace an existing name, so the
    // previous row's link has to go.
    QFile::remove(link);
    QVERIFY(QFile::link(line->path, link));
    TALU_Updater_Worker second(throughLink ? link : line->path, "fw.enc");
    QVERIFY(second.openSerialPort());
    // A refused open must not leave the port open behind the error.
    QVERIFY(!second.serialPort.isOpen());

    QCOMPARE(::flock(other, LOCK_UN), 0);
    // The same worker succeeds once the lock is free, so a refusal is not final.
    QVERIFY(!second.openSerialPort());
    QVERIFY(second.serialPort.isOpen());
    second.closeSerialPort();
}

// Nothing is sent, so the receive has to run to its 2000 ms limit; 1900 allows for timer slack.
// Command 0 shows that no header was taken.
void TestBootloaderLink::silentLineTimesOut()
{
    QElapsedTimer timer;
    timer.start();
    const TaluBLMessage message = worker->receiveBLmessage();
    QVERIFY(timer.elapsed() >= 1900);
    QVERIFY(!message.valid);
    QCOMPARE(message.command, quint8(0));
}

void TestBootloaderLink::lostLineEndsWaitPromptly()
{
    QVERIFY(!worker->sendBLmessage(request(0x0F, QByteArray())));
    // Taking the 4 bytes of the request proves that the line worked before it is cut.
    QCOMPARE(line->receive(4).size(), 4);
    // Closing the master hangs up the slave, much as unplugging an adapter would.
    line->closeMaster();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!worker->receiveBLmessage().valid);
    // Asked twice, since the loss must also end a wait that begins after it was first noticed. The
    // limit below covers both receives and the refused send together.
    QVERIFY(!worker->receiveBLmessage().valid);
    QVERIFY(worker->sendBLmessage(request(0x15, QByteArray())));
    QVERIFY(timer.elapsed() < 1900); // one wait to its end would take the link's 2000 ms
    worker->closeSerialPort();
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBootloaderLink)
#include "tst_bootloaderlink.moc"
