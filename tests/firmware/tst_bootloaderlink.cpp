#include "TALU_Updater_Worker.h"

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

namespace {
// A bare pseudo-terminal: the test plays the module on the master side and
// controls every byte; the worker opens the slave like any serial port.
class RawLine {
public:
    RawLine()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios settings {};
        tcgetattr(slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        path = QString::fromLocal8Bit(name);
    }
    ~RawLine()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    bool isOpen() const { return !path.isEmpty(); }
    bool send(const QByteArray& bytes) const
    {
        return ::write(master, bytes.constData(), bytes.size()) == bytes.size();
    }
    // Everything the host wrote, once `count` bytes have come or after the time-out.
    QByteArray receive(int count, int timeoutMs = 1000) const
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (bytes.size() < count && timer.elapsed() < timeoutMs) {
            pollfd pfd { master, POLLIN, 0 };
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, int(n));
        }
        return bytes;
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    QString path;

private:
    int master = -1;
    int slave = -1;
};

TaluBLMessage request(quint8 command, const QByteArray& payload)
{
    TaluBLMessage message;
    message.command = command;
    message.payload = payload;
    return message;
}
} // namespace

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
    void headerWithoutPayloadReturnsAtOnce();
    void silentLineTimesOut();
    void lostLineEndsWaitPromptly();

private:
    QTemporaryDir settingsDir;
    std::unique_ptr<RawLine> line;
    std::unique_ptr<TALU_Updater_Worker> worker;
};

void TestBootloaderLink::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestBootloaderLink::init()
{
    line = std::make_unique<RawLine>();
    QVERIFY(line->isOpen());
    worker = std::make_unique<TALU_Updater_Worker>(line->path, "fw.enc");
    QVERIFY(!worker->openSerialPort());
    QVERIFY(worker->serialPort.isOpen());
    QCOMPARE(worker->serialPort.baudRate(), 921600);
}

void TestBootloaderLink::cleanup()
{
    worker.reset();
    line.reset();
}

void TestBootloaderLink::sendFramesMessage_data()
{
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("no payload") << quint8(0x0F) << QByteArray() << QByteArray::fromHex("FF0F00B1");
    QTest::newRow("4-byte payload") << quint8(0x57) << QByteArray::fromHex("11223344")
                                    << QByteArray::fromHex("FF570411223344B1");
    QTest::newRow("marker values in payload")
        << quint8(0x48) << QByteArray::fromHex("FFB1FF") << QByteArray::fromHex("FF4803FFB1FFB1");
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
    QCOMPARE(line->receive(wire.size()).toHex(), wire.toHex());
}

void TestBootloaderLink::sendRefusesOverlongPayloadAndClosedPort()
{
    QVERIFY(worker->sendBLmessage(request(0x01, QByteArray(256, 'x'))));
    worker->serialPort.close();
    QVERIFY(worker->sendBLmessage(request(0x0F, QByteArray())));
    QVERIFY(line->receive(1, 200).isEmpty());
}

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
    QVERIFY(line->send(wire));
    const TaluBLMessage message = worker->receiveBLmessage();
    QCOMPARE(message.valid, valid);
    QCOMPARE(message.startByte, quint8(wire.at(0)));
    QCOMPARE(message.command, command);
    QCOMPARE(message.payload, payload);
    QCOMPARE(message.endByte, quint8(wire.back()));
}

void TestBootloaderLink::backToBackMessagesAreTakenOneAtATime()
{
    QVERIFY(line->send(QByteArray::fromHex("FF5300B1FF5400B1")));
    QTRY_VERIFY(worker->serialPort.bytesAvailable() > 0 || worker->serialPort.waitForReadyRead(100));
    const TaluBLMessage first = worker->receiveBLmessage();
    QVERIFY(first.valid);
    QCOMPARE(first.command, quint8(0x53));
    QCOMPARE(worker->serialPort.bytesAvailable(), qint64(4));
    QElapsedTimer timer;
    timer.start();
    const TaluBLMessage second = worker->receiveBLmessage();
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(second.valid);
    QCOMPARE(second.command, quint8(0x54));
}

void TestBootloaderLink::headerWithoutPayloadReturnsAtOnce()
{
    QVERIFY(line->send(QByteArray::fromHex("FF140305")));
    QElapsedTimer timer;
    timer.start();
    const TaluBLMessage message = worker->receiveBLmessage();
    QVERIFY2(timer.elapsed() < 1000, "waited a second time for the payload");
    QVERIFY(!message.valid);
    QCOMPARE(message.command, quint8(0x14));
    QCOMPARE(worker->serialPort.bytesAvailable(), qint64(1)); // the rest stays buffered
}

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
    QCOMPARE(line->receive(4).size(), 4);
    line->closeMaster();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!worker->receiveBLmessage().valid);
    QVERIFY(!worker->receiveBLmessage().valid);
    QVERIFY(worker->sendBLmessage(request(0x15, QByteArray())));
    QVERIFY(timer.elapsed() < 1000);
    worker->serialPort.close();
}

QTEST_GUILESS_MAIN(TestBootloaderLink)
#include "tst_bootloaderlink.moc"
