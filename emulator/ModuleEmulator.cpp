#include "ModuleEmulator.h"

#include "BootloaderModule.h"
#include "ConfigurationModule.h"
#include "FaultScript.h"
#include "PortOpenRecord.h"
#include "PseudoTerminal.h"
#include "ReplyTimer.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

const quint32 ModuleEmulator::defaultValues[paramCount] = { 0, 20, 115200, 0x1234, 0x56789ABC };
// The radio identifier belongs to the module, so the presets leave it as it is.
const quint32 ModuleEmulator::presetValues[2][paramCount] = {
    { 1, 14, 57600, 0x1234, 0x56789ABC },
    { 2, 27, 9600, 0x1234, 0x56789ABC },
};

namespace {
using Clock = std::chrono::steady_clock;
constexpr qint64 nsPerMs = 1000000;
constexpr int bitsPerByte = 10;
constexpr int bootloaderBaudFallback = 921600;
// A partial frame with no further byte for this long is left over from an earlier exchange.
constexpr qint64 staleInputNs = 500 * nsPerMs;
// Replies due sooner than this are slept for, without the poll; farther ones are polled for until
// then, so that the line is watched while they wait. Far below the 500 ms a stale request takes.
constexpr qint64 sleepThroughNs = nsPerMs;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

timespec timespecFromNs(qint64 ns)
{
    const qint64 clamped = qMax<qint64>(0, ns);
    return { time_t(clamped / 1000000000), long(clamped % 1000000000) };
}

struct Output {
    qint64 dueNs;
    QByteArray bytes;
};
} // namespace

ModuleEmulator::ModuleEmulator()
    : m_config(std::make_unique<ConfigurationModule>())
    , m_bootloader(std::make_unique<BootloaderModule>())
    , m_faults(std::make_unique<FaultScript>())
    , m_pty(std::make_unique<PseudoTerminal>())
    , m_opens(std::make_unique<PortOpenRecord>())
    , m_replyTimer(std::make_unique<ReplyTimer>())
{
    m_pty->setSettingsLog(&m_lineSettings);
}

ModuleEmulator::~ModuleEmulator()
{
    stop();
}

bool ModuleEmulator::start()
{
    QString error;
    if (m_thread.joinable())
        error = QStringLiteral("already started");
    else if (!openLine(error))
        closeWakePipe();
    const QMutexLocker locker(&m_mutex);
    m_error = error;
    if (!error.isEmpty())
        return false;
    m_portName = m_pty->slavePath();
    m_stopRequested = false;
    m_lineOpen = true;
    m_servingCpuNs = 0;
    m_thread = std::thread([this] {
        serve();
        timespec used {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        m_servingCpuNs = qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
    });
    return true;
}

bool ModuleEmulator::openLine(QString& error)
{
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QStringLiteral("wake-up pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    if (!m_pty->open(error))
        return false;
    // Our own raw mode is no change of the host's: its report is taken now and forgotten.
    QByteArray none;
    m_pty->readAll(none);
    m_lineSettings.clear();
    if (m_opens->watch(m_pty->slavePath(), error))
        return true;
    m_pty->close();
    return false;
}

QList<LineSettingsLog::Entry> ModuleEmulator::lineSettingsChanges() const
{
    return m_lineSettings.entries();
}

void ModuleEmulator::clearLineSettingsChanges()
{
    m_lineSettings.clear();
}

void ModuleEmulator::stop()
{
    if (m_thread.joinable()) {
        m_stopRequested = true;
        wakeServer();
        m_thread.join();
    }
    m_lineOpen = false;
    // Before our own slave descriptor goes: its close is not the host's.
    m_opens->stop();
    m_pty->close();
    closeWakePipe();
}

void ModuleEmulator::wakeServer()
{
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
}

void ModuleEmulator::closeWakePipe()
{
    for (int* fd : { &m_wakeRead, &m_wakeWrite }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QString ModuleEmulator::portName() const
{
    const QMutexLocker locker(&m_mutex);
    return m_portName;
}

QString ModuleEmulator::errorString() const
{
    const QMutexLocker locker(&m_mutex);
    return m_error;
}

qint64 ModuleEmulator::servingCpuNs() const
{
    return m_servingCpuNs;
}

bool ModuleEmulator::isLineOpen() const
{
    return m_lineOpen;
}

void ModuleEmulator::setRequestObserver(RequestObserver observer)
{
    const QMutexLocker locker(&m_mutex);
    m_observer = std::move(observer);
}

// What the serving thread keeps between two polls.
struct ModuleEmulator::Line {
    QByteArray input;
    qint64 lastInputNs = 0;
    std::deque<Output> outputs;
    qint64 lastDueNs = 0;
    QByteArray writing;
    qint64 jamUntilNs = 0; // 0 when the line is not jammed
    bool jammed(qint64 now) const { return now < jamUntilNs; }
};

void ModuleEmulator::serve()
{
    // A paced reply is due to the microsecond; the default slack lets every timed wait end 50 us late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Line line;
    while (!m_stopRequested) {
        awaitDue(line);
        sendDue(line);
        if (!line.input.isEmpty() && nowNs() - line.lastInputNs >= staleInputNs) {
            // Bootloader messages carry a start marker to resynchronise on; configuration frames do not.
            if (mode() == Mode::Bootloader)
                line.input.remove(0, 1);
            else
                line.input.clear();
            if (!serveFrames(line))
                return;
        }
        startJam(line);
        endJam(line);
        if (!awaitEvents(line))
            return;
    }
}

// False once the serving is over: stop requested, the poll failed or the line was closed.
bool ModuleEmulator::awaitEvents(Line& line)
{
    const qint64 waitNs = nextWakeNs(line);
    enum { master, wake, opens };
    pollfd fds[] = { { m_pty->masterFd(), short(POLLIN | (line.writing.isEmpty() ? 0 : POLLOUT)), 0 },
        { m_wakeRead, POLLIN, 0 }, { PortOpenRecord::descriptor(), POLLIN, 0 } };
    const timespec timeout = timespecFromNs(waitNs);
    if (ppoll(fds, sizeof fds / sizeof fds[0], waitNs < 0 ? nullptr : &timeout, nullptr) < 0 && errno != EINTR)
        return false;
    if (m_stopRequested)
        return false;
    if (fds[opens].revents & POLLIN)
        PortOpenRecord::collect();
    if (fds[wake].revents & POLLIN) {
        char drained[64];
        while (::read(m_wakeRead, drained, sizeof drained) > 0) { }
    }
    if (fds[master].revents & POLLIN) {
        receive(line);
        return serveFrames(line);
    }
    return true;
}

// The host's writes stop draining while its output on the line is suspended.
void ModuleEmulator::startJam(Line& line)
{
    const QMutexLocker locker(&m_mutex);
    if (m_jamRequestMs <= 0)
        return;
    m_pty->suspendHostOutput(true);
    line.jamUntilNs = qMax(line.jamUntilNs, nowNs() + m_jamRequestMs * nsPerMs);
    m_jamRequestMs = 0;
    m_frameArrived.wakeAll();
}

void ModuleEmulator::endJam(Line& line)
{
    if (line.jamUntilNs == 0 || line.jammed(nowNs()))
        return;
    line.jamUntilNs = 0;
    m_pty->suspendHostOutput(false);
}

// Sleeps through the last stretch before the next reply is due, in which the line is not watched.
void ModuleEmulator::awaitDue(const Line& line)
{
    if (line.outputs.empty())
        return;
    const qint64 untilNs = line.outputs.front().dueNs - nowNs();
    if (untilNs > 0 && untilNs <= sleepThroughNs)
        m_replyTimer->sleepUntil(line.outputs.front().dueNs);
}

void ModuleEmulator::sendDue(Line& line)
{
    const qint64 now = nowNs();
    while (!line.outputs.empty() && line.outputs.front().dueNs <= now) {
        line.writing += line.outputs.front().bytes;
        line.outputs.pop_front();
    }
    if (line.writing.isEmpty())
        return;
    const qint64 written = m_pty->write(line.writing);
    // A line that fails for good cannot take the rest; drop it rather than spin.
    line.writing.remove(0, written < 0 ? line.writing.size() : int(written));
}

// Nanoseconds until the next reply is nearly due, the partial input goes stale or the jam ends; -1: none.
qint64 ModuleEmulator::nextWakeNs(const Line& line) const
{
    const qint64 now = nowNs();
    qint64 waitNs = -1;
    const auto earliest = [&waitNs](qint64 candidateNs) {
        const qint64 clamped = qMax<qint64>(0, candidateNs);
        waitNs = waitNs < 0 ? clamped : qMin(waitNs, clamped);
    };
    if (!line.outputs.empty())
        earliest(line.outputs.front().dueNs - sleepThroughNs - now);
    if (!line.input.isEmpty())
        earliest(line.lastInputNs + staleInputNs - now);
    if (line.jammed(now))
        earliest(line.jamUntilNs - now);
    return waitNs;
}

void ModuleEmulator::receive(Line& line)
{
    // Taken before the read: the bytes were there when the poll returned.
    const qint64 arrivalNs = nowNs();
    const int before = line.input.size();
    const PseudoTerminal::ReadResult result = m_pty->read(line.input);
    if (result == PseudoTerminal::ReadResult::Flushed)
        resynchronise(line);
    if (result == PseudoTerminal::ReadResult::Data) {
        line.lastInputNs = arrivalNs;
        recordRawInput(line.input.mid(before));
    }
}

void ModuleEmulator::recordRawInput(const QByteArray& bytes)
{
    const QMutexLocker locker(&m_mutex);
    m_rawInput += bytes;
    // Trimmed in large steps, so that a long update does not move the buffer at every read.
    if (m_rawInput.size() > 2 * rawInputLimit)
        m_rawInput.remove(0, m_rawInput.size() - rawInputLimit);
}

// The host discarded its buffers on opening the port, so what we hold is stale. What the kernel
// still holds for us may be stale too, or a request written right after the flush: keep it only
// if it starts with a whole frame. Replies that were due by now would have been on the line
// before the flush and gone with it.
void ModuleEmulator::resynchronise(Line& line)
{
    const qint64 now = nowNs();
    line.writing.clear();
    while (!line.outputs.empty() && line.outputs.front().dueNs <= now)
        line.outputs.pop_front();

    QByteArray pending;
    m_pty->readAll(pending);
    recordRawInput(pending);
    QByteArray rest = pending;
    const QByteArray frame = WireFormat::takeFrame(mode(), rest);
    const bool startsWithFrame = !frame.isEmpty() && pending.startsWith(frame);
    line.input = startsWithFrame ? pending : QByteArray();
    line.lastInputNs = now;
}

bool ModuleEmulator::serveFrames(Line& line)
{
    if (isSilent()) {
        line.input.clear();
        return true;
    }
    const int baudRate = m_pty->baudRate();
    for (;;) {
        const QByteArray frame = WireFormat::takeFrame(mode(), line.input);
        if (frame.isEmpty())
            return true;
        const QList<Scheduled> chunks = handleFrame(frame, baudRate);
        if (!m_lineOpen)
            return false;
        // A module answers once the request's last byte is in, however long we took to handle it.
        qint64 dueNs = qMax(line.lastInputNs, line.lastDueNs);
        for (const Scheduled& chunk : chunks) {
            dueNs += chunk.delayNs;
            line.outputs.push_back({ dueNs, chunk.bytes });
        }
        line.lastDueNs = dueNs;
    }
}

QList<ModuleEmulator::Scheduled> ModuleEmulator::handleFrame(const QByteArray& frame, int baudRate)
{
    QMutexLocker locker(&m_mutex);
    const Mode mode = m_mode;
    const Frame request { mode, frame };
    const quint8 command = WireFormat::command(mode, frame);
    const QList<Fault> faults = m_faults->take(mode, command);
    if (FaultScript::contains(faults, FaultKind::CloseLine)) {
        // Unplugged: dead before anyone can see the frame in the transcript.
        m_pty->closeMaster();
        m_lineOpen = false;
    }
    recordFrame(request);
    m_frameArrived.wakeAll();
    for (const Fault& fault : faults) {
        if (fault.kind == FaultKind::JamLine)
            m_jamRequestMs = qMax(m_jamRequestMs, fault.value);
    }
    QList<Scheduled> chunks;
    if (m_lineOpen && !FaultScript::contains(faults, FaultKind::NoReply))
        chunks = carryOut(command, WireFormat::payload(mode, frame), faults);
    QByteArray replyBytes;
    for (const Scheduled& chunk : chunks)
        replyBytes += chunk.bytes;
    if (m_lineTiming && !chunks.isEmpty())
        chunks.first().delayNs += pacingNs(mode, frame.size(), replyBytes.size(), baudRate);
    const RequestObserver observer = m_observer;
    locker.unlock();
    if (observer)
        observer(request, replyBytes);
    return chunks;
}

QList<ModuleEmulator::Scheduled> ModuleEmulator::carryOut(
    quint8 command, const QByteArray& payload, const QList<Fault>& faults)
{
    if (m_mode == Mode::Configuration) {
        const ConfigurationModule::Outcome outcome = m_config->handle(command, payload);
        const QList<Scheduled> chunks = answer(outcome.replies, faults);
        if (outcome.jumpToBootloader)
            m_mode = Mode::Bootloader;
        return chunks;
    }
    const BootloaderModule::Outcome outcome = m_bootloader->handle(command, payload);
    const QList<Scheduled> chunks = answer(outcome.replies, faults);
    if (outcome.verifiedMatch && m_rebootAfterUpdate) {
        m_mode = Mode::Configuration;
        m_config->bootUpdate();
    }
    return chunks;
}

// The first reply answers the request and takes its faults; a follow-up message (transfer
// complete) is counted and faulted under its own code.
QList<ModuleEmulator::Scheduled> ModuleEmulator::answer(
    const QList<ModuleReply>& replies, const QList<Fault>& requestFaults)
{
    QList<Scheduled> chunks;
    for (int k = 0; k < replies.size(); ++k) {
        const QList<Fault> faults = k == 0 ? requestFaults : m_faults->take(m_mode, replies[k].faultCommand);
        if (k > 0 && FaultScript::contains(faults, FaultKind::NoReply))
            continue;
        for (const FaultScript::Chunk& chunk : FaultScript::shape(faults, m_mode, replies[k]))
            chunks << Scheduled { chunk.delayMs * nsPerMs, chunk.bytes };
    }
    return chunks;
}

// `mode` is the one the request came in: a jump or a reboot changes it only for the next.
qint64 ModuleEmulator::pacingNs(Mode mode, int requestBytes, int replyBytes, int baudRate) const
{
    if (mode == Mode::Configuration)
        return configLinePacingMs * nsPerMs;
    const qint64 rate = baudRate > 0 ? baudRate : bootloaderBaudFallback;
    // The pseudo-terminal's own latency comes on top (see ReplyTimer): the emulated line may be
    // slower than a real one, never faster.
    return qint64(requestBytes + replyBytes) * bitsPerByte * 1000000000 / rate;
}

void ModuleEmulator::addFault(const Fault& fault)
{
    const QMutexLocker locker(&m_mutex);
    m_faults->add(fault);
}

void ModuleEmulator::jamLine(int ms)
{
    QMutexLocker locker(&m_mutex);
    m_jamRequestMs = qMax(m_jamRequestMs, ms);
    if (!m_thread.joinable() || !m_lineOpen)
        return;
    wakeServer();
    // Jammed on return, so that the caller's next write is sure to meet it.
    const QDeadlineTimer deadline(1000);
    while (m_jamRequestMs > 0 && m_frameArrived.wait(&m_mutex, deadline)) { }
}

void ModuleEmulator::clearFaults()
{
    const QMutexLocker locker(&m_mutex);
    m_faults->clear();
}

QList<ModuleEmulator::Frame> ModuleEmulator::transcript() const
{
    const QMutexLocker locker(&m_mutex);
    return m_transcript;
}

void ModuleEmulator::clearTranscript()
{
    const QMutexLocker locker(&m_mutex);
    m_transcript.clear();
    m_framesSinceClear = 0;
    m_rawInput.clear();
}

QByteArray ModuleEmulator::receivedBytes() const
{
    const QMutexLocker locker(&m_mutex);
    return m_rawInput.right(rawInputLimit);
}

void ModuleEmulator::setSilent(bool silent)
{
    const QMutexLocker locker(&m_mutex);
    m_silent = silent;
}

bool ModuleEmulator::isSilent() const
{
    const QMutexLocker locker(&m_mutex);
    return m_silent;
}

void ModuleEmulator::setTranscriptLimit(int frames)
{
    const QMutexLocker locker(&m_mutex);
    m_transcriptLimit = frames;
    trimTranscript();
}

void ModuleEmulator::recordFrame(const Frame& frame)
{
    ++m_framesSinceClear;
    if (m_transcriptLimit != 0)
        m_transcript << frame;
    trimTranscript();
}

void ModuleEmulator::trimTranscript()
{
    while (m_transcriptLimit >= 0 && m_transcript.size() > m_transcriptLimit)
        m_transcript.removeFirst();
}

bool ModuleEmulator::waitForFrames(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_mutex);
    while (m_framesSinceClear < count) {
        if (!m_frameArrived.wait(&m_mutex, deadline))
            return m_framesSinceClear >= count;
    }
    return true;
}

ModuleEmulator::Mode ModuleEmulator::mode() const
{
    const QMutexLocker locker(&m_mutex);
    return m_mode;
}

void ModuleEmulator::setMode(Mode mode)
{
    const QMutexLocker locker(&m_mutex);
    m_mode = mode;
}

quint32 ModuleEmulator::param(int index) const
{
    const QMutexLocker locker(&m_mutex);
    return m_config->param(index);
}

void ModuleEmulator::setParam(int index, quint32 value)
{
    const QMutexLocker locker(&m_mutex);
    m_config->setParam(index, value);
}

quint32 ModuleEmulator::flashParam(int index) const
{
    const QMutexLocker locker(&m_mutex);
    return m_config->flashParam(index);
}

void ModuleEmulator::setFactoryParam(int index, quint32 value)
{
    const QMutexLocker locker(&m_mutex);
    m_config->setParam(index, value);
    m_config->setFlashParam(index, value);
}

void ModuleEmulator::resetFromFlash()
{
    const QMutexLocker locker(&m_mutex);
    m_config->resetFromFlash();
}

void ModuleEmulator::setFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build)
{
    const QMutexLocker locker(&m_mutex);
    m_config->setFirmwareVersion(patch, minor, major, build);
}

void ModuleEmulator::setUpdatedFirmwareVersion(quint16 patch, quint8 minor, quint8 major, quint32 build)
{
    const QMutexLocker locker(&m_mutex);
    m_config->setUpdatedFirmwareVersion(patch, minor, major, build);
}

void ModuleEmulator::setConfigVersion(quint32 version)
{
    const QMutexLocker locker(&m_mutex);
    m_config->setConfigVersion(version);
}

void ModuleEmulator::setAnswerJumpToBootloader(bool answer)
{
    const QMutexLocker locker(&m_mutex);
    m_config->setAnswerJump(answer);
}

void ModuleEmulator::setHardwareId(quint32 id)
{
    const QMutexLocker locker(&m_mutex);
    m_bootloader->setHardwareId(id);
}

void ModuleEmulator::setBootloaderVersion(quint8 major, quint8 minor, quint8 patch)
{
    const QMutexLocker locker(&m_mutex);
    m_bootloader->setVersion(major, minor, patch);
}

void ModuleEmulator::setVariantKey(const QByteArray& hexKey)
{
    const QMutexLocker locker(&m_mutex);
    m_bootloader->setVariantKey(hexKey);
}

QByteArray ModuleEmulator::receivedImage() const
{
    const QMutexLocker locker(&m_mutex);
    return m_bootloader->receivedImage();
}

quint32 ModuleEmulator::announcedImageSize() const
{
    const QMutexLocker locker(&m_mutex);
    return m_bootloader->announcedImageSize();
}

quint32 ModuleEmulator::flashAddress() const
{
    const QMutexLocker locker(&m_mutex);
    return m_bootloader->flashAddress();
}

void ModuleEmulator::setRebootAfterUpdate(bool reboot)
{
    const QMutexLocker locker(&m_mutex);
    m_rebootAfterUpdate = reboot;
}

void ModuleEmulator::setLineTiming(bool paced)
{
    const QMutexLocker locker(&m_mutex);
    m_lineTiming = paced;
}
