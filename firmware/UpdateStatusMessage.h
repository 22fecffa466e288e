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
};

#endif // UPDATESTATUSMESSAGE_H
