#ifndef MODULEEMULATOR_H
#define MODULEEMULATOR_H

#include "LineSettingsLog.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class BootloaderModule;
class ConfigurationModule;
class FaultScript;
class PortOpenRecord;
class PseudoTerminal;
class ReplyTimer;
struct ModuleReply;

// A stand-in TQN Pro module on a pseudo-terminal. The host opens portName() with
// QSerialPort like a real module's port; a thread of the emulator serves the other end.
// Every member is thread-safe; start() and stop() belong to the thread that owns the emulator.
//
// Requests it cannot carry out are answered with a reject code the host never accepts:
// configRejectCode (no payload) in configuration mode, bootloaderRejectCode (no payload)
// in bootloader mode. That covers unknown codes, short payloads, indices or ranges outside
// the five parameters, an unknown preset, image data before any image size or beyond it.
//
// A request is acted on once it has arrived whole, however it trickles in. A partial one that
// gets no further byte for 500 ms is taken for a leftover and dropped; in bootloader mode the
// search then goes on from the next 0xFF. When the host discards its buffers (as the
// configuration link does on opening the port), a partial request is dropped at once. So are
// bytes still waiting in the pseudo-terminal when the discard is noticed, unless they start with a
// whole request: the line may hold leftovers from before the discard, and a loaded machine can
// notice it late, after the host wrote again. A host that trickles a request right after opening
// the port gets it dropped; a whole request gets through.
class ModuleEmulator {
public:
    enum class Mode { Configuration, Bootloader };
    struct Frame {
        Mode mode; // the mode the emulator was in when the frame arrived
        QByteArray bytes; // the whole frame as sent: header, payload and, in bootloader mode, markers
    };
    enum class FaultKind {
        NoReply, // the request is lost: not carried out, not answered
        ReplyCode, // answer with reply code `value` instead of the right one (payload kept)
        Truncate, // send only the first `value` bytes of the reply
        SplitReply, // send the header (config: 2 bytes, bootloader: 3 bytes) now, the rest after `value` ms
        ExtraBytes, // append `value` extra bytes (0xEE) after the reply
        BadStartMarker, // bootloader: start marker 0xFE instead of 0xFF
        BadEndMarker, // bootloader: end marker 0xB2 instead of 0xB1
        Delay, // wait `value` ms before replying
        CloseLine, // the module is unplugged at this request: the line dies, the emulator stops serving
        ReplacePayload, // answer with the payload `payload` instead of the right one (length byte follows)
        JamLine, // from this request on, take no bytes for `value` ms (the reply still goes out): the host's
                 // writes cannot drain
        Renumber, // configuration: the reply's index/value pairs name the indices in `payload`, one byte each
                  // in pair order, instead of their own; the values stay (pairs beyond `payload` unchanged)
    };
    // Applies to the Nth request with code `command` in mode `mode`. Apart from NoReply and
    // CloseLine the request is carried out and only its reply is altered; faults on one request
    // combine. In bootloader mode, `command` transferCompleteCode (0x54) addresses the
    // transfer-complete message the module sends by itself, counted per such message; of the
    // faults, NoReply and those that alter a reply apply to it.
    struct Fault {
        FaultKind kind;
        quint8 command; // request code it applies to, in the mode it is in
        int occurrence = 1; // the Nth request with that code, counted from 1; 0 = every one
        int value = 0;
        QByteArray payload; // for ReplacePayload and Renumber
        Mode mode = Mode::Configuration;
    };
    // Called on the serving thread after each request: the frame and every byte scheduled
    // in answer (empty when none).
    using RequestObserver = std::function<void(const Frame& request, const QByteArray& reply)>;

    static constexpr int paramCount = 5;
    static const quint32 defaultValues[paramCount]; // power-on values and command 9
    static const quint32 presetValues[2][paramCount]; // command 10 with preset 0 or 1
    static constexpr quint8 ackCode = 6; // configuration: command carried out
    static constexpr quint8 configRejectCode = 0x15; // configuration: request refused
    static constexpr quint8 bootloaderRejectCode = 0x7F; // bootloader: request refused
    static constexpr quint8 transferCompleteCode = 0x54; // bootloader: sent after the last image word
    static constexpr quint32 applicationFlashAddress = 0x08010000; // where the bootloader writes the image
    static constexpr quint32 hardwareIdNA = 0x3C551DE9;
    static constexpr quint32 hardwareIdEU = 0x18AC1DD6;
    // The hardware variants it can stand in for: one row each, the first the default.
    struct Variant {
        const char* option; // as tqn-emulator --variant takes it
        const char* name; // as firmware files for it are named
        quint32 hardwareId;
    };
    static constexpr Variant variants[] = {
        { "NA", "TQN_Pro_NA", hardwareIdNA },
        { "EU", "TQN_Pro_EU", hardwareIdEU },
    };
    static constexpr int configLinePacingMs = 20; // reply delay in configuration mode with line timing

    ModuleEmulator();
    ~ModuleEmulator(); // stops cleanly
    // openpty, raw mode, serving thread; false on failure or if started already. After CloseLine,
    // stop() and start() plug a new line in (under a new port name).
    bool start();
    void stop(); // idempotent; joins the thread and closes the pty
    QString portName() const; // the slave's path, e.g. /dev/pts/7; empty before start()
    QString errorString() const; // why start() failed
    bool isLineOpen() const; // false before start(), after stop() and after CloseLine
    // The processor time the serving thread took, known once stop() has returned; 0 before. For
    // benchmarks that run a host in the same process and must count its share alone.
    qint64 servingCpuNs() const;
    void setRequestObserver(RequestObserver observer); // set before start()
    // Every open and close of the port by the host (any process, any link) since start(), until
    // stop(); a new start() begins a new record.
    const PortOpenRecord& openRecord() const { return *m_opens; }

    void addFault(const Fault& fault);
    void jamLine(int ms); // like JamLine, starting now: for a host whose very first write must fail
    void clearFaults(); // also restarts the occurrence counts
    QList<Frame> transcript() const; // every frame the host sent, in order (the latest ones under a limit)
    void clearTranscript();
    // Keep only the latest `frames` frames; 0 keeps none, a negative limit (the default) keeps all.
    // A module that serves for hours must not hold every frame of every update.
    void setTranscriptLimit(int frames);
    // Until >= count frames have arrived since the start or the last clearTranscript(), kept or not.
    bool waitForFrames(int count, int timeoutMs) const;

    // Every change of the line's settings the host made since start() or the last clear, with
    // the settings right after it (see LineSettingsLog).
    QList<LineSettingsLog::Entry> lineSettingsChanges() const;
    void clearLineSettingsChanges();

    Mode mode() const;
    void setMode(Mode mode);
    // Another device on the port, no TQN Pro: it takes every byte and answers nothing, in
    // either mode. What it took is in receivedBytes().
    void setSilent(bool silent);
    // Every byte the host sent since start() or the last clearTranscript(), in order, whether
    // it made a frame or not (the latest rawInputLimit bytes).
    QByteArray receivedBytes() const;
    static constexpr int rawInputLimit = 64 * 1024;

    // configuration mode
    quint32 param(int index) const; // working value 0..4 (0 outside)
    void setParam(int index, quint32 value);
    quint32 flashParam(int index) const; // value committed by command 5 (0 outside)
    void setFactoryParam(int index, quint32 value); // working value and flash alike, as the unit left the factory
    void resetFromFlash(); // a power cycle: working values := flash
    void setFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build);
    // The version reported once a verified update has booted (setRebootAfterUpdate); by default
    // the version stays as it was.
    void setUpdatedFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build);
    void setConfigVersion(quint32 version);
    void setAnswerJumpToBootloader(bool answer); // command 11: ack (6) and switch, or switch silently (default)

    // bootloader mode
    void setHardwareId(quint32 id); // default: hardwareIdNA
    void setBootloaderVersion(quint8 major, quint8 minor, quint8 patch);
    void setVariantKey(const QByteArray& hexKey); // 32 hex digits; without one every verify is a mismatch
    QByteArray receivedImage() const; // the still-encrypted bytes received by image data commands
    quint32 announcedImageSize() const;
    quint32 flashAddress() const;
    // After answering a verify with CRC match, boot the new firmware: back to configuration
    // mode with the working values reset from flash. Off by default.
    void setRebootAfterUpdate(bool reboot);

    // Pace replies as a real line would: each reply is due at an absolute time on the monotonic
    // clock, the arrival of the request's last byte plus the line time of request and reply, in
    // bootloader mode 10 bits per byte at the slave's baud rate (921600 when it is not a standard
    // one); in configuration mode a fixed configLinePacingMs per reply, since 4 baud would be far
    // slower than a real module. The pseudo-terminal's own latency comes on top, so the emulated
    // line is never faster than the real one.
    void setLineTiming(bool paced);

private:
    struct Scheduled {
        qint64 delayNs; // after the previous chunk of the same answer
        QByteArray bytes;
    };

    struct Line;

    void serve();
    void startJam(Line& line);
    void endJam(Line& line);
    bool awaitEvents(Line& line);
    void awaitDue(const Line& line);
    void sendDue(Line& line);
    qint64 nextWakeNs(const Line& line) const;
    void receive(Line& line);
    void resynchronise(Line& line);
    bool serveFrames(Line& line); // false once the line was closed
    QList<Scheduled> handleFrame(const QByteArray& frame, int baudRate);
    QList<Scheduled> carryOut(quint8 command, const QByteArray& payload, const QList<Fault>& faults);
    QList<Scheduled> answer(const QList<ModuleReply>& replies, const QList<Fault>& requestFaults);
    qint64 pacingNs(Mode mode, int requestBytes, int replyBytes, int baudRate) const;
    bool openLine(QString& error);
    void recordFrame(const Frame& frame); // under m_mutex
    void recordRawInput(const QByteArray& bytes);
    bool isSilent() const;
    void trimTranscript(); // under m_mutex
    void closeWakePipe();
    void wakeServer();

    mutable QMutex m_mutex;
    mutable QWaitCondition m_frameArrived; // also: a requested jam has started
    std::unique_ptr<ConfigurationModule> m_config;
    std::unique_ptr<BootloaderModule> m_bootloader;
    std::unique_ptr<FaultScript> m_faults;
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<PortOpenRecord> m_opens;
    std::unique_ptr<ReplyTimer> m_replyTimer; // the serving thread's alone
    LineSettingsLog m_lineSettings;
    QList<Frame> m_transcript;
    int m_transcriptLimit = -1;
    int m_framesSinceClear = 0; // kept or not
    Mode m_mode = Mode::Configuration;
    bool m_lineTiming = false;
    bool m_rebootAfterUpdate = false;
    bool m_silent = false;
    QByteArray m_rawInput;
    QString m_portName;
    QString m_error;
    RequestObserver m_observer;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_lineOpen { false };
    std::atomic<qint64> m_servingCpuNs { 0 };
    int m_jamRequestMs = 0; // a jam the serving thread has yet to start
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

#endif // MODULEEMULATOR_H
