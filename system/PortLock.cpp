#include "PortLock.h"

PortLock::~PortLock()
{
    release();
}

QString PortLock::devicePath(const QString& portName)
{
    const bool path = portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../"));
    return path ? portName : QStringLiteral("/dev/") + portName;
}
