#ifndef KEYSCOMMAND_H
#define KEYSCOMMAND_H

#include "CliOutput.h"
#include "SecretMemory.h"

#include <QByteArray>
#include <QString>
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
    struct KeyFile {
        bool read = false; // false: problem says why
        QByteArray key; // surrounding whitespace removed
        QString problem;
        bool openToOthers = false; // readable by the file's group or by everyone

        // The key goes no further than the command that stores it.
        ~KeyFile() { SecretMemory::wipe(key); }
    };
    // Gives up after keyFileWaitMs on a pipe or FIFO that sends no end.
    static KeyFile readKeyFile(const QString& path);
};

#endif // KEYSCOMMAND_H
