#include "SlotPort.h"

#include <QtTest>

// A slot is named by the hub socket's by-path link when the port has one, since the device
// name the kernel hands out can change from one plug to the next.
class SlotPortTest : public QObject {
    Q_OBJECT

private slots:
    void portWithByPathLinkIsNamedByIt();
    void namedPortIsKeptAsGiven();
};

namespace {
const QString byPathName = QStringLiteral("pci-0000:00:14.0-usb-0:1.2:1.0-port0");
}

void SlotPortTest::portWithByPathLinkIsNamedByIt()
{
    const QString link = QStringLiteral("/dev/serial/by-path/") + byPathName;
    const SlotPort port { link, QStringLiteral("/dev/ttyUSB3"), byPathName };
    QCOMPARE(port.label(), QStringLiteral("ttyUSB3  ") + byPathName);
    QCOMPARE(port.shortName(), byPathName);
}

void SlotPortTest::namedPortIsKeptAsGiven()
{
    const SlotPort port = SlotPort::named(QStringLiteral("/tmp/no-such-rig/slot2"));
    QCOMPARE(port.path, QStringLiteral("/tmp/no-such-rig/slot2"));
    QCOMPARE(port.device, QString());
    QCOMPARE(port.label(), QStringLiteral("/tmp/no-such-rig/slot2"));
    QCOMPARE(port.shortName(), QStringLiteral("slot2"));
}

QTEST_GUILESS_MAIN(SlotPortTest)
#include "tst_slotport.moc"
