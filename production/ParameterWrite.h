#ifndef PARAMETERWRITE_H
#define PARAMETERWRITE_H

#include "TALU_Configurator.h"

#include <QList>
#include <QPair>
#include <QString>

// Some parameters written to one module whose values have just been read: the changes
// applied to those values, only they sent, each run of adjacent parameters in one frame (the
// radio identifier after a check that the module still is the one read), then the commit to
// flash; after the next read, whether the module holds what was written.
class ParameterWrite {
public:
    using Changes = QList<QPair<unsigned int, quint32>>; // parameter index, new value

    // Queues the write on the configurator; its params hold the values read.
    void queue(TALU_Configurator& configurator, const Changes& changes);
    // The first parameter read back other than it should be, with both values; empty when all are as written.
    QString readBackMismatch(const TALU_Configurator& configurator) const;

private:
    quint32 m_expected[TALU_Configurator::PARAM_COUNT] = {};
};

#endif // PARAMETERWRITE_H
