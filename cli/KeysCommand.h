#ifndef KEYSCOMMAND_H
#define KEYSCOMMAND_H

#include "CliOutput.h"
#include "SecretMemory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class SubcommandParser;

// keys status and keys set: the firmware keys in the settings the window reads.
// A key never appears on the command line or in any output.
class KeysCommand {
public:
    // The parse step (arguments after "keys" into parser, checked; -1 to run) and the run step.
    static int parse(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int run(const SubcommandParser& parser, CliOutput& out);

private:
    static int parseStatus(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int status(const SubcommandParser& parser, CliOutput& out);
    static int parseSet(const QStringList& arguments, SubcommandParser& parser, CliOutput& out);
    static int set(const SubcommandParser& parser, CliOutput& out);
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
