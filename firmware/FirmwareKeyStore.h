#ifndef FIRMWAREKEYSTORE_H
#define FIRMWAREKEYSTORE_H

#include <QByteArray>
#include <QString>

// The installation's firmware keys, one per hardware variant name, kept in the
// user's settings file (group FirmwareKeys). The program ships no key; a key is
// never logged or shown, and the file is kept readable by its owner only.
class FirmwareKeyStore {
public:
    // The stored key text, or empty when none is stored.
    QByteArray key(const QString& variantName) const;
    // True when a well-formed key is stored for the variant.
    bool hasKey(const QString& variantName) const;
    // Exactly 32 hexadecimal digits, nothing else.
    static bool isWellFormedKey(const QByteArray& key);
    // Stores the key, keeping every other setting in the file. Missing folders are made
    // for their owner only; a settings file or folder that is a symbolic link or belongs to
    // someone else is refused; the file is replaced in one step by an owner-only copy.
    // Returns true when the key is on disk afterwards; otherwise error (when given) says
    // why, and a malformed key or variant name changes nothing.
    bool setKey(const QString& variantName, const QByteArray& key, QString* error = nullptr);
    // Why the settings file cannot be trusted with keys (a link, not a regular file, another
    // user's, too large), or empty when it can or does not exist yet. A refused file yields no key.
    static QString settingsFileProblem();
    // Where the keys live (for messages and installation notes, never the keys).
    static QString settingsFilePath();
};

#endif // FIRMWAREKEYSTORE_H
