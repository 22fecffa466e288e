#include "ParameterWrite.h"

#include "ConfigText.h"
#include "ParameterIndex.h"

#include <QMap>

void ParameterWrite::queue(TALU_Configurator& configurator, const Changes& changes)
{
    param_s* params = configurator.params;
    const quint32 readHigh = params[ParameterIndex::radioIdHigh].value;
    const quint32 readLow = params[ParameterIndex::radioIdLow].value;
    QMap<unsigned int, quint32> byIndex;
    for (const auto& change : changes)
        byIndex.insert(change.first, change.second);
    for (auto change = byIndex.cbegin(); change != byIndex.cend(); ++change)
        params[change.key()].value = change.value();
    for (unsigned int index = 0; index < TALU_Configurator::PARAM_COUNT; ++index)
        m_expected[index] = params[index].value;
    // The identifier goes only to the module it was read from: the module is asked for it again
    // first, and nothing is sent unless it still gives the words of the first read.
    if (byIndex.contains(ParameterIndex::radioIdHigh) || byIndex.contains(ParameterIndex::radioIdLow))
        configurator.checkRadioId(readHigh, readLow);
    // Each run of adjacent indices in one frame; what is not changed is not sent.
    const QList<unsigned int> indices = byIndex.keys();
    for (int start = 0; start < indices.size();) {
        int end = start + 1;
        while (end < indices.size() && indices.at(end) == indices.at(end - 1) + 1)
            ++end;
        configurator.setParam(indices.at(start), unsigned(end - start));
        start = end;
    }
    configurator.writeParam();
}

QString ParameterWrite::readBackMismatch(const TALU_Configurator& configurator) const
{
    for (unsigned int index = ParameterIndex::first; index < ParameterIndex::first + ParameterIndex::count; ++index) {
        const quint32 readBack = configurator.params[index].value;
        if (readBack != m_expected[index])
            return QStringLiteral("Read back %1 as %2 instead of %3.")
                .arg(ConfigText::paramName(index), ConfigText::value(readBack), ConfigText::value(m_expected[index]));
    }
    return QString();
}
