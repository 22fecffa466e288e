#ifndef BENCHARGUMENT_H
#define BENCHARGUMENT_H

// The benchmarks' positional arguments: argv[index] as a number of at least 1, or `fallback`
// when it is not given.
int benchArgument(int argc, char** argv, int index, int fallback);

#endif // BENCHARGUMENT_H
