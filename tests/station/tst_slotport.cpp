#include "SlotPort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A slot is named by the hub socket's by-path link when the port has one, since the device
// name the kernel hands out can change from one plug to the next.
class SlotPortTest : public QObject {
    Q_OBJECT

private slots:
    void portWithByPathLinkIsThatLink();
    void portWithoutLinkIsItsDevice();
    void namedPortIsKeptAsGiven();
};

namespace {
const QString byPathName = QStringLiteral("pci-0000:00:14.0-usb-0:1.2:1.0-port0");
}

void SlotPortTest::portWithByPathLinkIsThatLink()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString device = root.filePath(QStringLiteral("ttyUSB3"));
    QVERIFY(QFile(device).open(QIODevice::WriteOnly));
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("by-path")));
    const QString byPathFolder = root.filePath(QStringLiteral("by-path"));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("ttyUSB1")), byPathFolder + QStringLiteral("/other-port0")));
    QVERIFY(QFile::link(QStringLiteral("../ttyUSB3"), byPathFolder + QLatin1Char('/') + byPathName));

    const SlotPort port = SlotPort::fromDevice(device, byPathFolder);
    QCOMPARE(port.path, byPathFolder + QLatin1Char('/') + byPathName);
    QCOMPARE(port.byPath, byPathName);
    QCOMPARE(port.label(), QStringLiteral("ttyUSB3  ") + byPathName);
    QCOMPARE(port.shortName(), byPathName);
}

void SlotPortTest::portWithoutLinkIsItsDevice()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const SlotPort port = SlotPort::fromDevice(QStringLiteral("ttyS0"), root.path());
    QCOMPARE(port.path, QStringLiteral("/dev/ttyS0"));
    QCOMPARE(port.byPath, QString());
    QCOMPARE(port.label(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(port.shortName(), QStringLiteral("ttyS0"));
}

void SlotPortTest::namedPortIsKeptAsGiven()
{
    const SlotPort port = SlotPort::named(QStringLiteral("/tmp/no-such-rig/slot2"));
    QCOMPARE(port.path, QStringLiteral("/tmp/no-such-rig/slot2"));
    QCOMPARE(port.device, QString());
    QCOMPARE(port.label(), QStringLiteral("/tmp/no-such-rig/slot2"));
    QCOMPARE(port.shortName(), QStringLiteral("slot2"));
}

QTEST_MAIN(SlotPortTest)
#include "tst_slotport.moc"
