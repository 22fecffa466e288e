/*
 * Turns a command-line position into a count and a list of timings into their median, for the
 * figures the benchmarks print.
 */
#include "BenchArgument.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>

int benchArgument(int argc, char** argv, int index, int fallback)
{
    // Text that is not a number converts to 0 and so becomes 1, not the fallback.
    return argc > index ? qMax(1, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

double benchMedian(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
