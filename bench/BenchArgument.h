#ifndef BENCHARGUMENT_H
#define BENCHARGUMENT_H

#include <vector>

// The benchmarks' positional arguments: argv[index] as a number of at least 1, or `fallback`
// when it is not given.
int benchArgument(int argc, char** argv, int index, int fallback);
// The middle value (the mean of the two middle ones for an even count); -1 for none.
double benchMedian(std::vector<double> values);

#endif // BENCHARGUMENT_H
