#include "BenchArgument.h"

#include <QString>
#include <QtGlobal>

int benchArgument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? qMax(1, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}
