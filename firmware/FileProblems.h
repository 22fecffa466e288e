#ifndef FILEPROBLEMS_H
#define FILEPROBLEMS_H

#include "FirmwarePreflight.h"

#include <QString>
#include <QStringList>

// What is wrong with a firmware file, in the same words wherever it is said (inspect, the
// many-module update and the station before they touch any module, and the window's Load).
class FileProblems {
public:
    // One sentence per rule the file breaks; empty when an update would read it.
    static QStringList of(const FirmwarePreflight::fileFindings_s& file);
    // When the file's name contains every other variant's name for each variant.
    static QString nameRulesOutEveryVariant();
    // Why an update would refuse the file: the file's problems, else the name rule; empty when
    // neither applies (a missing key says so itself).
    static QStringList reasons(const FirmwarePreflight::findings_s& findings);
    // What is said when an update would refuse the file, before any module is touched, with
    // code set to the update's code for it: the code's own text and the reasons, as inspect
    // words them; empty when it is usable.
    static QString updateRefusal(const QString& file, int* code);
};

#endif // FILEPROBLEMS_H
