#ifndef CONFIGURATIONMODULE_H
#define CONFIGURATIONMODULE_H

#include "WireFormat.h"

// The module's application firmware: five 32-bit parameters, their flash copy, the
// versions, and the configuration commands 1 to 11.
class ConfigurationModule {
public:
    // The configuration commands the module carries out; a reply that carries data has the
    // request's code. 6 is the acknowledge code (ModuleEmulator::ackCode), never a request.
    enum command_e : quint8 {
        setParamCommand = 1,
        readParamCommand = 2,
        readRangeCommand = 3,
        setRangeCommand = 4,
        commitCommand = 5,
        configVersionCommand = 7,
        firmwareVersionCommand = 8,
        defaultsCommand = 9,
        presetCommand = 10,
        jumpToBootloaderCommand = 11,
    };

    struct Outcome {
        QList<ModuleReply> replies; // empty: the module stays silent
        bool jumpToBootloader = false;
    };

    ConfigurationModule();
    Outcome handle(quint8 command, const QByteArray& payload);

    quint32 param(int index) const;
    void setParam(int index, quint32 value);
    quint32 flashParam(int index) const;
    void setFlashParam(int index, quint32 value);
    void resetFromFlash();
    void setFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build);
    // The version the module reports once it boots an update; until one is set, the old one.
    void setUpdatedFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build);
    void bootUpdate(); // the new firmware starts: working values := flash, the updated version
    void setConfigVersion(quint32 version) { m_configVersion = version; }
    void setAnswerJump(bool answer) { m_answerJump = answer; }

private:
    ModuleReply reply(quint8 code, const QByteArray& payload = {}) const;
    ModuleReply setOne(const QByteArray& payload);
    ModuleReply readOne(const QByteArray& payload) const;
    ModuleReply readRange(const QByteArray& payload) const;
    ModuleReply setRange(const QByteArray& payload);
    ModuleReply loadPreset(const QByteArray& payload);
    ModuleReply firmwareVersion() const;
    void load(const quint32* values);

    quint8 m_command = 0;
    quint32 m_working[ModuleEmulator::paramCount];
    quint32 m_flash[ModuleEmulator::paramCount];
    quint16 m_patch = 3;
    quint8 m_minor = 2;
    quint8 m_major = 1;
    quint32 m_build = 0x5A17C0DE;
    struct Version {
        quint16 patch;
        quint8 minor;
        quint8 major;
        quint32 build;
    };
    Version m_updatedVersion {};
    bool m_hasUpdatedVersion = false;
    quint32 m_configVersion = 3;
    bool m_answerJump = false;
};

#endif // CONFIGURATIONMODULE_H
