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
    // Stores the key and restricts the file to its owner. Returns true when
    // stored; a malformed key or variant name is refused and nothing changes.
    bool setKey(const QString& variantName, const QByteArray& key);
    // Where the keys live (for messages and installation notes, never the keys).
    static QString settingsFilePath();
};

#endif // FIRMWAREKEYSTORE_H
