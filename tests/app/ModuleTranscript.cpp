/*
 * Filters an emulated module's transcript by mode and turns hex strings into bytes, so a test can
 * compare received frames with expected ones directly.
 */
#include "ModuleTranscript.h"

QList<QByteArray> ModuleTranscript::frames(const ModuleEmulator& module, ModuleEmulator::Mode mode)
{
    QList<QByteArray> bytes;
    // A const local lets the loop run over the list without detaching it.
    const QList<ModuleEmulator::Frame> transcript = module.transcript();
    for (const ModuleEmulator::Frame& frame : transcript) {
        if (frame.mode == mode)
            bytes.append(frame.bytes);
    }
    return bytes;
}

QList<QByteArray> ModuleTranscript::configurationFrames(const ModuleEmulator& module)
{
    return frames(module, ModuleEmulator::Mode::Configuration);
}

QList<QByteArray> ModuleTranscript::fromHex(const QList<QByteArray>& hexFrames)
{
    QList<QByteArray> bytes;
    for (const QByteArray& hex : hexFrames)
        bytes.append(QByteArray::fromHex(hex));
    return bytes;
}
