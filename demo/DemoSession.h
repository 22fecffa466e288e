#ifndef DEMOSESSION_H
#define DEMOSESSION_H

#include "DemoFiles.h"
#include "EmulatorRig.h"
#include "ModuleEmulator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Everything the window needs to run against an emulated module: a private
// settings location with a fresh firmware key, the emulated module holding the same key,
// and an encrypted firmware file in a temporary folder made the current directory.
// All of it goes away with the session. The module sits behind a fixed port name in that
// folder, as a USB module keeps its device name: it can be pulled, plugged in again (a new
// unit each time, with an identifier of its own) or swapped, and after an update it reports
// the new firmware's version.
class DemoSession {
public:
    DemoSession();
    ~DemoSession();

    // Must run before anything reads settings. On failure, error says why. With a foreign
    // port, a second emulated port is listed on which a device that is no TQN Pro answers
    // nothing, for trying what the window does on the wrong port.
    bool start(QString* error, bool foreignPort = false);
    // The emulated module's port first, then the foreign one, then the system's.
    QStringList portNames() const;
    QString firmwarePath() const;
    // The current directory from before the session made its own folder current.
    QString startDirectory() const { return previousCurrentPath; }

    bool isPlugged() const;
    // A new unit behind the port; false with error when it cannot be made.
    bool plug(QString* error);
    void unplug();
    // Another unit in the place of the one plugged: what the window's checks after a swap refuse.
    bool swap(QString* error);

    static const char* const variantName;
    static const int firmwareSize = DemoFiles::firmwareSize;

private:
    bool writeFirmware(const QByteArray& hexKey, QString* error);

    static constexpr int demoSlot = 1;

    QTemporaryDir directory;
    QByteArray variantKey;
    EmulatorRig rig;
    ModuleEmulator foreign;
    QString previousCurrentPath;
};

#endif // DEMOSESSION_H
