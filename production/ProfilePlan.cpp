/*
 * Compares a profile with the values a configurator already holds, parameter by parameter in table
 * order, and keeps the differences for display and for writing.
 */
#include "ProfilePlan.h"

#include "ConfigText.h"

ProfilePlan::ProfilePlan(const ConfigurationProfile& profile, const TALU_Configurator& configurator, bool withRadioId)
{
    for (const parameter_s& parameter : ParameterTable::rows) {
        const quint32 current = configurator.params[parameter.index].value;
        const quint32 next = profile.values[parameter.index];
        // Without withRadioId a row that is not editable is skipped even when its two values
        // differ, so 10 against 20 there gives no change.
        if ((!parameter.editable && !withRadioId) || current == next)
            continue;
        m_changes.append({ &parameter, current, next });
    }
}

ParameterWrite::Changes ProfilePlan::writeChanges() const
{
    ParameterWrite::Changes changes;
    for (const change_s& change : m_changes)
        changes.append({ change.parameter->index, change.next });
    return changes;
}

QString ProfilePlan::changeText(const change_s& change)
{
    return QStringLiteral("%1: %2 -> %3")
        .arg(QLatin1String(change.parameter->key), ConfigText::value(change.current), ConfigText::value(change.next));
}
