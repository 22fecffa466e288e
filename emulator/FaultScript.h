#ifndef FAULTSCRIPT_H
#define FAULTSCRIPT_H

#include "WireFormat.h"

#include <QHash>

// The scripted faults, their occurrence counts, and how they bend a reply.
class FaultScript {
public:
    using Fault = ModuleEmulator::Fault;
    using FaultKind = ModuleEmulator::FaultKind;
    using Mode = ModuleEmulator::Mode;

    // Bytes to send, delayMs after the previous chunk was due.
    struct Chunk {
        int delayMs;
        QByteArray bytes;
    };

    void add(const Fault& fault) { m_faults << fault; }
    void clear();
    // Counts one more request with this code in this mode and returns the faults that apply to it.
    QList<Fault> take(Mode mode, quint8 command);

    static bool contains(const QList<Fault>& faults, FaultKind kind);
    static QList<Chunk> shape(const QList<Fault>& faults, Mode mode, const ModuleReply& reply);

private:
    QList<Fault> m_faults;
    QHash<int, int> m_counts; // by mode and code
};

#endif // FAULTSCRIPT_H
