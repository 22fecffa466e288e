#ifndef UPDATESTATUSMESSAGE_H
#define UPDATESTATUSMESSAGE_H

#include <QString>

// What the user is told about the final status code of a firmware update.
struct UpdateStatusMessage {
    QString text;
    bool success;
    int progress; // where the progress bar ends

    static UpdateStatusMessage forCode(int code);
    static QString noPortSelected();
    static QString jumpingToBootloader();
    // The module's firmware answered before the jump; version as the version field shows it.
    static QString moduleFirmware(const QString& version);
    // After the module named its variant and the file or key was wrong for it.
    static QString leftInBootloader();
};

#endif // UPDATESTATUSMESSAGE_H
