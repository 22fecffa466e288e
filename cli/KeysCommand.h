#ifndef KEYSCOMMAND_H
#define KEYSCOMMAND_H

#include "CliOutput.h"

#include <QStringList>

// keys status and keys set: the firmware keys in the settings the window reads.
// A key never appears on the command line or in any output.
class KeysCommand {
public:
    // arguments start after "keys".
    static int run(const QStringList& arguments, CliOutput& out);

private:
    static int status(const QStringList& arguments, CliOutput& out);
    static int set(const QStringList& arguments, CliOutput& out);
    // The key text from the file, surrounding whitespace removed; false when unreadable.
    static bool readKeyFile(const QString& path, QByteArray* key);
};

#endif // KEYSCOMMAND_H
