#include "StartRefusal.h"

#include "SecretMemory.h"

#include <QMessageBox>

#include <cstdio>

int StartRefusal::keysUnprotectedFor(const QString& program)
{
    const QString message = SecretMemory::refusedMessage(program);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    QMessageBox(QMessageBox::Critical, QString(), message).exec();
    return keysUnprotected;
}
