#include "ProfilePlan.h"

#include "ConfigText.h"

#include <algorithm>

ProfilePlan::ProfilePlan(const ConfigurationProfile& profile, const TALU_Configurator& configurator, bool withRadioId)
{
    for (unsigned int index = 0; index < TALU_Configurator::PARAM_COUNT; ++index)
        m_wanted[index] = configurator.params[index].value;
    for (const profileParameter_s& parameter : ConfigurationProfile::parameters) {
        const quint32 current = configurator.params[parameter.index].value;
        const quint32 next = profile.values[parameter.index];
        if ((parameter.perUnit && !withRadioId) || current == next)
            continue;
        m_wanted[parameter.index] = next;
        m_changes.append({ &parameter, current, next });
    }
}

void ProfilePlan::queueWrite(TALU_Configurator& configurator) const
{
    for (unsigned int index = 0; index < TALU_Configurator::PARAM_COUNT; ++index)
        configurator.params[index].value = m_wanted[index];
    QList<unsigned int> indices;
    for (const change_s& change : m_changes)
        indices.append(change.parameter->index);
    std::sort(indices.begin(), indices.end());
    for (int start = 0; start < indices.size();) {
        int end = start + 1;
        while (end < indices.size() && indices.at(end) == indices.at(end - 1) + 1)
            ++end;
        configurator.setParam(indices.at(start), unsigned(end - start));
        start = end;
    }
    configurator.writeParam();
}

QString ProfilePlan::readBackMismatch(const TALU_Configurator& configurator) const
{
    for (const profileParameter_s& parameter : ConfigurationProfile::parameters) {
        const quint32 readBack = configurator.params[parameter.index].value;
        if (readBack != m_wanted[parameter.index])
            return QStringLiteral("Read back %1 as %2 instead of %3.")
                .arg(ConfigText::paramName(parameter.index), ConfigText::value(readBack),
                    ConfigText::value(m_wanted[parameter.index]));
    }
    return QString();
}

QString ProfilePlan::changeText(const change_s& change)
{
    return QStringLiteral("%1: %2 -> %3")
        .arg(QLatin1String(change.parameter->key), ConfigText::value(change.current), ConfigText::value(change.next));
}
