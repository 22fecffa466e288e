#ifndef PROFILEPLAN_H
#define PROFILEPLAN_H

#include "ConfigurationProfile.h"
#include "TALU_Configurator.h"

#include <QList>
#include <QString>

// What giving one module a profile changes, worked out from the values it reported, and
// whether it holds them afterwards. The radio identifier belongs to one unit: it is
// changed only when asked for.
class ProfilePlan {
public:
    struct change_s {
        const profileParameter_s* parameter;
        quint32 current;
        quint32 next;
    };

    ProfilePlan(const ConfigurationProfile& profile, const TALU_Configurator& configurator, bool withRadioId);

    const QList<change_s>& changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty(); }
    // Puts the wanted values into the configurator's store and queues them: only what
    // changes is sent, each run of adjacent parameters in one frame, then the commit to flash.
    void queueWrite(TALU_Configurator& configurator) const;
    // After a read: empty when the module holds every wanted value, else the first difference in words.
    QString readBackMismatch(const TALU_Configurator& configurator) const;
    // "powerLevel: 10 -> 20", under the profile's name of the parameter.
    static QString changeText(const change_s& change);

private:
    quint32 m_wanted[TALU_Configurator::PARAM_COUNT];
    QList<change_s> m_changes;
};

#endif // PROFILEPLAN_H
