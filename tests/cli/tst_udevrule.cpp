#include "UdevRule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The udev rule doctor prints: the USB identifiers of the port's device as sysfs gives them,
// and the packaged example that holds the same line with placeholders.
class TestUdevRule : public QObject {
    Q_OBJECT

private slots:
    void idsComeFromTheUsbDeviceAboveTheTty_data();
    void idsComeFromTheUsbDeviceAboveTheTty();
    void ruleLineIsFilledIn();
    void theExampleHoldsTheSameLine();
};

namespace {
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}
} // namespace

void TestUdevRule::idsComeFromTheUsbDeviceAboveTheTty_data()
{
    QTest::addColumn<QString>("tty");
    QTest::addColumn<QString>("device"); // below devices/, where class/tty/TTY/device points
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    // An ACM modem: the tty's device is the USB interface 1-2:1.0 of the device 1-2.
    QTest::newRow("ACM interface") << "ttyACM0"
                                   << "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0"
                                   << "1a2b"
                                   << "00c3";
    // A bridge driver: ttyUSB0 is one level further down, below the interface.
    QTest::newRow("USB bridge") << "ttyUSB0"
                                << "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0"
                                << "1a2b"
                                << "00c3";
    // A built-in UART has no USB device above it.
    QTest::newRow("built-in UART") << "ttyS0"
                                   << "platform/serial8250/ttyS0"
                                   << ""
                                   << "";
}

void TestUdevRule::idsComeFromTheUsbDeviceAboveTheTty()
{
    QFETCH(QString, tty);
    QFETCH(QString, device);
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QDir root(sysfs.path());
    QVERIFY(root.mkpath(QStringLiteral("devices/") + device));
    QVERIFY(root.mkpath(QStringLiteral("class/tty/") + tty));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("devices/") + device),
        root.filePath(QStringLiteral("class/tty/%1/device").arg(tty))));
    // The host controller above it has identifiers too; the nearest device's count.
    QVERIFY(writeFile(root.filePath(QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/idVendor")), "1d6b\n"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/idProduct")), "0002\n"));
    if (!vendor.isEmpty()) {
        const QString usbDevice = root.filePath(QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2/"));
        QVERIFY(writeFile(usbDevice + QStringLiteral("idVendor"), vendor.toLatin1() + '\n'));
        QVERIFY(writeFile(usbDevice + QStringLiteral("idProduct"), product.toLatin1() + '\n'));
    }

    const UdevRule::usbIds_s ids = UdevRule::usbIdsOf(QStringLiteral("/dev/") + tty, sysfs.path());
    QCOMPARE(ids.vendor, vendor);
    QCOMPARE(ids.product, product);
}

void TestUdevRule::ruleLineIsFilledIn()
{
    QCOMPARE(UdevRule::installAdvice({ QStringLiteral("1a2b"), QStringLiteral("00c3") }),
        QStringLiteral(
            "echo 'SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1a2b\", ATTRS{idProduct}==\"00c3\", MODE=\"0660\", "
            "TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee /etc/udev/rules.d/60-tqn-pro.rules, "
            "then sudo udevadm control --reload-rules && sudo udevadm trigger"));
    QCOMPARE(UdevRule::installAdvice({}),
        QStringLiteral("sudo install -m 644 " TQN_DATA_DIR "/60-tqn-pro.rules /etc/udev/rules.d/ (with the module's "
                       "USB IDs filled in), then sudo udevadm control --reload-rules && sudo udevadm trigger"));
}

void TestUdevRule::theExampleHoldsTheSameLine()
{
    QFile example(QStringLiteral(TQN_SOURCE_DIR "/packaging/60-tqn-pro.rules"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    QStringList rules;
    for (const QByteArray& line : example.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            rules.append(QString::fromUtf8(line));
    }
    QCOMPARE(rules, QStringList { UdevRule::line({}) });
}

QTEST_GUILESS_MAIN(TestUdevRule)
#include "tst_udevrule.moc"
