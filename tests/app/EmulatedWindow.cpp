/*
 * Runs the application's main window against an emulated module and steers it from a test. The
 * constructor starts the module before it builds the window, and the two list methods change the
 * ports first and refresh the window after.
 */
#include "EmulatedWindow.h"

#include "ModuleTranscript.h"

#include <QPushButton>
#include <QTest>

EmulatedWindow::EmulatedWindow(const QByteArray& variantKey)
{
    if (!variantKey.isEmpty())
        emulator.setVariantKey(variantKey);
    started = emulator.start();
    ports = QStringList { emulator.portName() };
    // The window holds a function instead of a list, so a later change of ports is seen at the
    // next refresh.
    mainWindowUnderTest = std::make_unique<MainWindow>([this] { return ports; });
    mainWindowUnderTest->setBackupFolder(backups.path());
    mainWindowUnderTest->setModuleStartMs(emulatedStartMs);
}

EmulatedWindow::~EmulatedWindow()
{
    // The window's threads talk to the module: the window goes first.
    mainWindowUnderTest.reset();
}

void EmulatedWindow::press(const char* buttonName)
{
    QTest::mouseClick(child<QPushButton>(buttonName), Qt::LeftButton);
}

void EmulatedWindow::listNoPorts()
{
    ports.clear();
    mainWindowUnderTest->updateComPorts();
}

void EmulatedWindow::listPortsWith(const QStringList& otherNames)
{
    ports = QStringList { emulator.portName() } + otherNames;
    mainWindowUnderTest->updateComPorts();
}

QList<QByteArray> EmulatedWindow::configurationFrames() const
{
    return ModuleTranscript::configurationFrames(emulator);
}
