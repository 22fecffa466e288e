#ifndef PROFILEPLAN_H
#define PROFILEPLAN_H

#include "ConfigurationProfile.h"
#include "ParameterWrite.h"
#include "TALU_Configurator.h"

#include <QList>
#include <QString>

// What giving one module a profile changes, worked out from the values it reported. The
// radio identifier belongs to one unit: it is changed only when asked for.
class ProfilePlan {
public:
    struct change_s {
        const parameter_s* parameter;
        quint32 current;
        quint32 next;
    };

    ProfilePlan(const ConfigurationProfile& profile, const TALU_Configurator& configurator, bool withRadioId);

    const QList<change_s>& changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty(); }
    // The changes as a write takes them.
    ParameterWrite::Changes writeChanges() const;
    // "powerLevel: 10 -> 20", under the profile's name of the parameter.
    static QString changeText(const change_s& change);

private:
    QList<change_s> m_changes;
};

#endif // PROFILEPLAN_H
