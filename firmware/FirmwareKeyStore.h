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
    // True when a stored key text decodes to a key for the variant.
    bool hasKey(const QString& variantName) const;
    // Some text is stored for the variant, but it decodes to no key.
    bool hasMalformedKey(const QString& variantName) const;
    // Exactly 32 hexadecimal digits, nothing else: what `keys set` stores.
    static bool isWellFormedKey(const QByteArray& key);
    // A stored text whose 32 hexadecimal digits decode to the 16 bytes of a key; spaces and
    // other separators between the digits are passed over, as the decoding does.
    static bool decodesToKey(const QByteArray& text);
    // What the user is told about a stored text that decodes to no key; never the text.
    static QString malformedKeyMessage(const QString& variantName);
    // Stores the key, keeping every other setting in the file. Missing folders are made
    // for their owner only; a settings file or folder that is a symbolic link or belongs to
    // someone else is refused, and so is a folder on the way that others can write to, unless
    // it has the sticky bit and is root's or the user's; the file is replaced in one step by an
    // owner-only copy, and nothing made while it is written is open to others.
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
