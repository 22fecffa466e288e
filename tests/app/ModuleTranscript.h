#ifndef MODULETRANSCRIPT_H
#define MODULETRANSCRIPT_H

#include "ModuleEmulator.h"

#include <QByteArray>
#include <QList>

// The bytes of every frame the module received in one mode, in order.
class ModuleTranscript {
public:
    static QList<QByteArray> frames(const ModuleEmulator& module, ModuleEmulator::Mode mode);
    static QList<QByteArray> configurationFrames(const ModuleEmulator& module);
    // The frames written as hex strings, for readable expectations.
    static QList<QByteArray> fromHex(const QList<QByteArray>& hexFrames);
};

#endif // MODULETRANSCRIPT_H
