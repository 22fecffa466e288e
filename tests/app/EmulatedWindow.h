#ifndef EMULATEDWINDOW_H
#define EMULATEDWINDOW_H

#include "MainWindow.h"
#include "ModuleEmulator.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The application window attached to a fresh emulated module, whose port is the
// only one listed until the test changes `ports` and refreshes the list.
class EmulatedWindow {
public:
    // The emulated module starts at once: the window waits this long after the jump and after the
    // update instead of the module's 3000 ms, still past the 2000 ms in which a command after the
    // unanswered jump would only join the queue. A test of that pause sets the real one.
    static constexpr int emulatedStartMs = 2200;

    // variantKey goes to the module for its CRC check; empty leaves it without one.
    explicit EmulatedWindow(const QByteArray& variantKey = QByteArray());
    ~EmulatedWindow();

    bool isValid() const { return started; }
    ModuleEmulator& module() { return emulator; }
    MainWindow& window() { return *mainWindowUnderTest; }
    template <class T> T* child(const char* name) const { return mainWindowUnderTest->findChild<T*>(name); }

    void press(const char* buttonName);
    void listNoPorts();
    // Lists the module's port followed by others that lead nowhere, and refreshes.
    void listPortsWith(const QStringList& otherNames);
    QList<QByteArray> configurationFrames() const;
    // Destroys the window now, as closing the application would.
    void destroyWindow() { mainWindowUnderTest.reset(); }
    QString backupFolder() const { return backups.path(); }

private:
    ModuleEmulator emulator;
    bool started = false;
    QStringList ports;
    // Where the window keeps its backups: nothing of a test goes to the user's data folder.
    QTemporaryDir backups;
    std::unique_ptr<MainWindow> mainWindowUnderTest;
};

#endif // EMULATEDWINDOW_H
