/*
 * Writes the refusal to stderr in English first, then blocks on a box showing its translation
 * until the user closes it.
 */
#include "StartRefusal.h"

#include "SecretMemory.h"
#include "Translation.h"

#include <QMessageBox>

#include <cstdio>

int StartRefusal::keysUnprotectedFor(const QString& program)
{
    const QString message = SecretMemory::refusedMessage(program);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    QMessageBox(QMessageBox::Critical, QString(), Translation::shown(message)).exec();
    return keysUnprotected;
}
