#ifndef FILEPROBLEMS_H
#define FILEPROBLEMS_H

#include "FirmwarePreflight.h"

#include <QString>
#include <QStringList>

// What tqnctl says is wrong with a firmware file, in the same words wherever it says it
// (inspect, and the many-module update before it touches any module).
class FileProblems {
public:
    // One sentence per rule the file breaks; empty when an update would read it.
    static QStringList of(const FirmwarePreflight::fileFindings_s& file);
    // When the file's name contains every other variant's name for each variant.
    static QString nameRulesOutEveryVariant();
    // What is said when an update would refuse the file, before any module is touched,
    // with code set to the update's code for it; empty when it is usable.
    static QString updateRefusal(const QString& file, int* code);
};

#endif // FILEPROBLEMS_H
