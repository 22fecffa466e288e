/*
 * Looks up a parameter's row by index, tests whether a value is unusual for that parameter, and
 * words the message about it. The rule kind in the row drives both the test and the wording, so a
 * new kind needs a branch in each. Compile-time checks hold the rows to consecutive indices.
 */
#include "ParameterTable.h"

#include "ConfigText.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {
constexpr bool rowsAreAdjacent()
{
    for (int row = 1; row < ParameterTable::rowCount; ++row) {
        if (ParameterTable::rows[row].index != ParameterTable::rows[row - 1].index + 1)
            return false;
    }
    return true;
}
static_assert(ParameterTable::first >= 1, "index 0 is the module's own, never named");
static_assert(rowsAreAdjacent(), "a Read fetches the named parameters in one run of indices");

QString standardRateList()
{
    QStringList rates;
    for (const quint32 rate : ParameterTable::standardRates)
        rates.append(QString::number(rate));
    return rates.join(QStringLiteral(", "));
}
} // namespace

const parameter_s* ParameterTable::find(unsigned int index)
{
    for (const parameter_s& row : rows) {
        if (row.index == index)
            return &row;
    }
    return nullptr;
}

bool ParameterTable::isOdd(const parameter_s& parameter, quint32 value)
{
    switch (parameter.odd.kind) {
    case oddValueRule_s::anyValue:
        return false;
    case oddValueRule_s::signedInterval:
        // The word is unsigned, so it is reread as signed before comparing: 4294967256 becomes
        // -40, which the power level's -40 to 36 still admits.
        return qint32(value) < parameter.odd.lowest || qint32(value) > parameter.odd.highest;
    case oddValueRule_s::standardRate:
        return std::find(std::begin(standardRates), std::end(standardRates), value) == std::end(standardRates);
    }
    return false;
}

QString ParameterTable::oddValueText(const parameter_s& parameter, quint32 value, const QString& shownName)
{
    const QString name = shownName.isEmpty() ? QLatin1String(parameter.name) : shownName;
    const QString named = name + QLatin1Char(' ') + ConfigText::value(value);
    // Every other kind gets the interval wording, so call this only for a value isOdd() has
    // flagged; an anyValue row would read "outside 0 to 0".
    if (parameter.odd.kind == oddValueRule_s::standardRate)
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 is not a standard rate (%2)."))
            .arg(named, standardRateList());
    return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "%1 is outside %2 to %3."))
        .arg(named)
        .arg(parameter.odd.lowest)
        .arg(parameter.odd.highest);
}
