// tqnctl's command line, up to the point where a command would run: any arguments (the input's
// bytes, an argument ending at each NUL byte) are parsed and checked by every subcommand's
// parse step, which opens no port and no file. It either gives help, a usage error or a
// refusal of a value, or leaves the run step what that step takes for granted.
#include "CliOutput.h"
#include "CommandLine.h"
#include "SubcommandParser.h"

#include <QCoreApplication>

#include <cstdint>

namespace {
constexpr int maxArguments = 64;

// The arguments as main() would hand them on, program name first.
QStringList argumentsFrom(const uint8_t* data, size_t size)
{
    QStringList arguments { QStringLiteral("tqnctl") };
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t at = 0; at <= size && arguments.size() <= maxArguments; ++at) {
        if (at == size || text[at] == '\0') {
            arguments.append(QString::fromLocal8Bit(text + start, int(at - start)));
            start = at + 1;
        }
    }
    return arguments;
}

// The codes a parse step may end with: help, a usage error, a value the module hardly takes.
bool isParseCode(int code)
{
    return code == 0 || code == 64 || code == 65;
}

// The run steps of these read their one positional argument without looking.
bool takesOnePositional(const QString& command)
{
    for (const char* name : { "update", "inspect", "preset", "keys set" }) {
        if (command == QLatin1String(name))
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "tqnctl";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    const QStringList arguments = argumentsFrom(data, size);
    CliOutput out(arguments.contains(QLatin1String("--json")), false);
    SubcommandParser parser;
    const int code = CommandLine::parse(arguments, parser, out);
    if (code >= 0 && !isParseCode(code))
        __builtin_trap();
    if (code < 0 && takesOnePositional(parser.command()) && parser.positionals().size() != 1)
        __builtin_trap();
    return 0;
}
