#include "CommandLine.h"

#include "CliOutput.h"
#include "ConfigurationCommands.h"
#include "DoctorCommand.h"
#include "ExitCode.h"
#include "InspectCommand.h"
#include "KeysCommand.h"
#include "PortsCommand.h"
#include "UpdateCommand.h"

#include <QCoreApplication>

#include <unistd.h>

int CommandLine::run(const QStringList& arguments)
{
    // Decided before any parsing, so that even a usage error comes out as JSON.
    CliOutput out(arguments.contains(QLatin1String("--json")), isatty(STDOUT_FILENO) == 1);
    const QString command = arguments.value(1);
    const QStringList rest = arguments.mid(2);
    if (command == QLatin1String("ports"))
        return PortsCommand::run(rest, out);
    if (command == QLatin1String("read"))
        return ConfigurationCommands::read(rest, out);
    if (command == QLatin1String("write"))
        return ConfigurationCommands::write(rest, out);
    if (command == QLatin1String("preset"))
        return ConfigurationCommands::preset(rest, out);
    if (command == QLatin1String("update"))
        return UpdateCommand::run(rest, out);
    if (command == QLatin1String("inspect"))
        return InspectCommand::run(rest, out);
    if (command == QLatin1String("keys"))
        return KeysCommand::run(rest, out);
    if (command == QLatin1String("doctor"))
        return DoctorCommand::run(rest, out);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out.help(helpText());
        return ExitCode::success;
    }
    if (command == QLatin1String("--version")) {
        out.help(QStringLiteral("tqnctl %1\n").arg(QCoreApplication::applicationVersion()));
        return ExitCode::success;
    }
    if (command.isEmpty() || command.startsWith(QLatin1Char('-')))
        return out.usageError(QString(), QStringLiteral("give a command, then its options."));
    return out.usageError(QString(), QStringLiteral("unknown command \"%1\".").arg(command));
}

QString CommandLine::helpText()
{
    return QStringLiteral(
        "Usage: tqnctl COMMAND [options]\n"
        "\n"
        "Configures and updates TQN Pro modules from scripts and production lines.\n"
        "\n"
        "Commands:\n"
        "  ports                             list the serial ports, marking the default one\n"
        "  read [--port P]                   firmware version, power level, UART baud rate, radio ID\n"
        "  write [--port P] [--power N] [--baud N]\n"
        "                                    change values, commit them to flash, read them back\n"
        "  read --save PROFILE.json          also save the configuration as a profile\n"
        "  write --from PROFILE.json [--port P ... | --match TEXT] [--dry-run] [--with-radio-id] [--force]\n"
        "                                    give modules a profile's configuration\n"
        "  preset 1|2 [--port P]             load a preset and commit it to flash\n"
        "  update FILE [--port P]            update the firmware from an encrypted .enc file\n"
        "  update FILE --port A --port B ... | --match TEXT [--report F.csv|F.jsonl]\n"
        "                                    several modules at once, a report row each\n"
        "  inspect FILE                      check a firmware file without a module\n"
        "  keys status                       which variants' firmware keys are configured\n"
        "  keys set VARIANT --from-file F    store a variant's key, read from a file\n"
        "  doctor [--port P]                 find what keeps a port from working, and the fix\n"
        "  --version                         tqnctl's version\n"
        "\n"
        "Every command takes --help and --json (one JSON object per line: status, progress,\n"
        "and the result last). Without --port the port the window would preselect is used.\n"
        "\n"
        "Exit codes:\n"
        "  0      success\n"
        "  1-8    update: the update's status code (1 serial port, 2 bootloader silent,\n"
        "         3 file, 4 transmission, 5 receive, 6 hardware type, 7 regional variant,\n"
        "         8 CRC verification); 3 also when, before the jump, the file would be\n"
        "         refused or no key is stored for a variant its name allows\n"
        "  3, 7   inspect: the update would refuse the file (3) or its name (7)\n"
        "  10     the exchange with the module failed (no answer, port unusable)\n"
        "  11     the module's reply was not the expected one\n"
        "  12     no serial port\n"
        "  13     several modules: at least one failed\n"
        "  14     doctor: a check failed\n"
        "  64     usage error\n"
        "  65     keys set: the file holds no well-formed key\n"
        "  66     keys set: the key file cannot be read\n"
        "  73     keys set: the settings could not be written\n");
}
