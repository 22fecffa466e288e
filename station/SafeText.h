#ifndef SAFETEXT_H
#define SAFETEXT_H

#include <QString>

// Writes a text file whole or not at all: a crash or a full disk never leaves half a log
// where an older one was.
class SafeText {
public:
    // On failure, error says why in a sentence.
    static bool write(const QString& path, const QString& text, QString* error);
};

#endif // SAFETEXT_H
