#ifndef FIRMWAREPREFLIGHT_H
#define FIRMWAREPREFLIGHT_H

#include <QString>

// What an update would find wrong with a firmware file before any module is touched,
// so that Load and `tqnctl update` can refuse before they send the module into its
// bootloader. Uses the worker's own rules; the worker still checks for itself.
class FirmwarePreflight {
public:
    struct Verdict {
        int code; // 0 the update may start; otherwise the update's status code for the file
        QString message; // what the user is told; never a key

        bool ready() const { return code == 0; }
    };

    // The file (exists, regular, readable, "enc" suffix, not empty, whole words, within the
    // size limit), then its name (some variant allowed), then the keys (one stored for an
    // allowed variant).
    static Verdict check(const QString& filePath);
    // The file checks alone.
    static bool fileUsable(const QString& filePath);
};

#endif // FIRMWAREPREFLIGHT_H
