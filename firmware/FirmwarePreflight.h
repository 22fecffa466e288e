#ifndef FIRMWAREPREFLIGHT_H
#define FIRMWAREPREFLIGHT_H

#include "HardwareVariant.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What an update would find wrong with a firmware file before any module is touched,
// so that Load and `tqnctl update` can refuse before they send the module into its
// bootloader, and `tqnctl inspect` can say why. Uses the worker's own rules; the
// worker still checks for itself. Each caller words the findings its own way.
class FirmwarePreflight {
public:
    struct Verdict {
        int code; // 0 the update may start; otherwise the update's status code for the file
        QString message; // what the user is told; never a key

        bool ready() const { return code == 0; }
    };

    // The file itself, each rule on its own.
    struct fileFindings_s {
        bool exists = false;
        bool regularFile = false; // not a folder, pipe or device
        bool suffixAccepted = false; // "enc" in any case
        qint64 size = 0;
        bool notEmpty = false;
        bool wholeWords = false; // the size is a multiple of the update's word
        bool withinLimit = false; // small enough for the update to hold in memory
        bool opens = false; // opens for reading as a regular file, without waiting
        QString unreadable; // why an existing path does not open as a regular file, naming it

        // The update would read it.
        bool usable() const
        {
            return exists && regularFile && suffixAccepted && notEmpty && wholeWords && withinLimit && opens;
        }
    };

    // One row of the variant table, as the update would judge the file for it.
    struct variantFindings_s {
        HardwareVariant variant; // the updater's row; its key is for decoding only, never shown
        bool allowed = false; // the file's name does not contain another variant's name
        bool keyConfigured = false; // a stored key text decodes to a key
        bool keyMalformed = false; // a text is stored that decodes to no key
        QStringList namesRulingOut; // the other variants' names that the file's name contains
    };

    struct findings_s {
        fileFindings_s file;
        QVector<variantFindings_s> variants; // in table order

        // The variants the file's name allows, in table order.
        QStringList allowedNames() const;
        // Some variant the name allows has a key: the update can decode the file.
        bool keyForAllowedVariant() const;
    };

    // Every finding about the file, its name and the keys; no port is opened.
    static findings_s examine(const QString& filePath);
    // The file (exists, regular, readable, "enc" suffix, not empty, whole words, within the
    // size limit), then its name (some variant allowed), then the keys (one stored for an
    // allowed variant).
    static Verdict check(const QString& filePath);
    // The verdict on findings already made.
    static Verdict verdict(const findings_s& findings);
    // Why a file over the size limit is refused (one of FileProblems' reasons).
    static QString tooLargeMessage();

private:
    static fileFindings_s examineFile(const QString& filePath);
    // The refusal when none of the variants the file's name allows has a key.
    static QString missingKeyMessage(const findings_s& findings);
};

#endif // FIRMWAREPREFLIGHT_H
