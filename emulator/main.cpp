// tqn-emulator: a stand-in TQN Pro on a pseudo-terminal, for trying the configurator by hand.

#include "DemoFiles.h"
#include "FaultOption.h"
#include "ModuleEmulator.h"
#include "RigSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Counts digits of text, two for each byte of the key.
constexpr int keyDigits = 32;
constexpr int usageExitCode = 64;
constexpr int largestRig = 256;
// A day is 86,400,000 ms, which still fits the int that holds the cycle.
constexpr int largestCycleSeconds = 24 * 3600;

// What the command line asked for, with the values that hold when an option is absent. Empty
// strings, an empty key and zero counts mean "not asked for", and later code tests for just that.
// The one object lives in main() until the end, so the rig's setup function can refer to it.
struct Options {
    QString link;
    quint32 hardwareId = ModuleEmulator::variants[0].hardwareId;
    QString variantName = QLatin1String(ModuleEmulator::variants[0].name);
    QString demoFilesFolder; // --write-demo-files: write there and exit
    QByteArray key;
    bool verbose = false;
    bool answerJump = false;
    bool lineTiming = false;
    bool reboot = false;
    int rigSlots = 0; // --rig: 0 for one module
    QString linkPrefix;
    int cycleMs = 0;
    QList<FaultOption> faults;
    bool silent = false;
};

// Never returns, so callers go on without an else. std::exit does not destroy the local objects of
// the functions still running; a caller that has something to undo must do so before the call.
[[noreturn]] void fail(const QString& message, int exitCode = 2)
{
    std::fprintf(stderr, "tqn-emulator: %s\n", qPrintable(message));
    std::exit(exitCode);
}

[[noreturn]] void usageError(const QString& message)
{
    // Mistakes on the command line end with a code of their own, so that a script can tell them
    // from failures at work, which end with 2.
    fail(message + QStringLiteral(" (see tqn-emulator --help)"), usageExitCode);
}

bool isHexKey(const QByteArray& key)
{
    if (key.size() != keyDigits)
        return false;
    for (const char c : key) {
        // isxdigit is defined only for values of an unsigned char (and EOF), so a negative char
        // from a stray byte must be converted first.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The --variant names, joined: "NA or EU", "NA|EU".
QString variantOptions(const QString& separator)
{
    QStringList options;
    for (const ModuleEmulator::Variant& variant : ModuleEmulator::variants)
        options << QLatin1String(variant.option);
    return options.join(separator);
}

// The result points into the table of variants, so nobody has to free it; null means there is no
// such variant. Case does not matter: "eu" finds "EU".
const ModuleEmulator::Variant* findVariant(const QString& option)
{
    for (const ModuleEmulator::Variant& variant : ModuleEmulator::variants) {
        if (option.compare(QLatin1String(variant.option), Qt::CaseInsensitive) == 0)
            return &variant;
    }
    return nullptr;
}

// The key comes from a file only: a command line is visible to every user of the machine.
QByteArray readKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the key file %1: %2").arg(path, file.errorString()));
    // The key stays as text; it is not turned into bytes here. Up to 128 bytes are read, room for
    // the 32 digits and white space around them: 32 digits and a line end are 33 bytes, trimmed to
    // 32. A failed read gives too few digits and is refused below.
    const QByteArray key = file.read(4 * keyDigits).trimmed();
    if (!isHexKey(key))
        fail(QStringLiteral("the key file %1 must hold exactly %2 hexadecimal digits").arg(path).arg(keyDigits));
    struct stat status { };
    // Any permission bit for the group or others brings the warning: 0640 does, 0600 does not. It
    // is only a warning, and the key is used either way. When stat fails nothing is said, since
    // the key has been read by then.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)))
        std::fprintf(stderr, "tqn-emulator: warning: %s is readable by others (chmod 600 it)\n", qPrintable(path));
    return key;
}

void parseRigOptions(const QCommandLineParser& parser, const QCommandLineOption& rig,
    const QCommandLineOption& linkPrefix, const QCommandLineOption& cycle, Options& options)
{
    // Options that mean something only for a rig are refused without one, rather than silently
    // ignored. When both were given, the message names --cycle.
    if (!parser.isSet(rig)) {
        if (parser.isSet(linkPrefix) || parser.isSet(cycle))
            usageError(QStringLiteral("--%1 needs --rig").arg(parser.isSet(cycle) ? "cycle" : "link-prefix"));
        return;
    }
    bool ok = false;
    options.rigSlots = parser.value(rig).toInt(&ok);
    if (!ok || options.rigSlots < 1 || options.rigSlots > largestRig)
        usageError(QStringLiteral("--rig takes a number of slots from 1 to %1").arg(largestRig));
    options.linkPrefix = parser.value(linkPrefix);
    // There is no default place for the links, so a rig cannot do without the prefix.
    if (options.linkPrefix.isEmpty())
        usageError(QStringLiteral("--rig needs --link-prefix, e.g. --link-prefix /tmp/rig/slot"));
    if (parser.isSet(cycle)) {
        const double seconds = parser.value(cycle).toDouble(&ok);
        // The lower limit matters for the conversion below: 0.0005 s would be cut to 0 ms, and 0
        // means no schedule at all. 1.5 s becomes 1500 ms.
        if (!ok || seconds < 0.1 || seconds > largestCycleSeconds)
            usageError(QStringLiteral("--cycle takes seconds from 0.1 to %1").arg(largestCycleSeconds));
        options.cycleMs = int(seconds * 1000);
    }
}

// Needs rigSlots to be set already, as it checks the slots that the faults name against it. The
// faults keep the order of the command line.
void parseFaults(const QStringList& faultTexts, Options& options)
{
    for (const QString& text : faultTexts) {
        FaultOption fault;
        QString error;
        if (!FaultOption::parse(text, fault, error))
            usageError(error);
        // A slot or unit other than 0 counts as given; a single module has neither to choose from.
        if (options.rigSlots == 0 && (fault.slot != 0 || fault.unit != 0))
            usageError(QStringLiteral("--fault: slot and unit need --rig"));
        if (fault.slot > options.rigSlots && options.rigSlots > 0)
            usageError(QStringLiteral("--fault: there is no slot %1 (1 to %2)").arg(fault.slot).arg(options.rigSlots));
        options.faults << fault;
    }
}

// Declares the options, parses, and then checks from the general to the particular, so that the
// first thing wrong ends the program with its own message. The option objects stay in scope
// because each later question to the parser is asked through them.
Options parseOptions(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in TQN Pro module on a pseudo-terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption link(
        QStringLiteral("link"), QStringLiteral("Make a symbolic link to the port."), QStringLiteral("path"));
    // The first variant is the default value, so value() has a name to look up even when the
    // option is absent.
    const QCommandLineOption variant(QStringLiteral("variant"),
        QStringLiteral("Hardware variant: %1.").arg(variantOptions(QStringLiteral(" or "))),
        variantOptions(QStringLiteral("|")), QLatin1String(ModuleEmulator::variants[0].option));
    const QCommandLineOption keyFile(QStringLiteral("key-file"),
        QStringLiteral("File holding the variant's firmware key (32 hexadecimal digits)."), QStringLiteral("file"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print each request served."));
    const QCommandLineOption answerJump(QStringLiteral("answer-jump"),
        QStringLiteral("Acknowledge the jump to the bootloader instead of switching silently."));
    const QCommandLineOption lineTiming(
        QStringLiteral("line-timing"), QStringLiteral("Pace the replies as a real line would."));
    const QCommandLineOption reboot(
        QStringLiteral("reboot-after-update"), QStringLiteral("Return to configuration mode after a verified update."));
    const QCommandLineOption silent(
        QStringLiteral("silent"), QStringLiteral("Answer nothing, as a device on the port that is no TQN Pro would."));
    const QCommandLineOption demoFiles(QStringLiteral("write-demo-files"),
        QStringLiteral("Write a new firmware key file (owner-only) and a 256 KiB firmware file made under it for "
                       "the variant (random bytes after a real-looking vector table) into the folder, then exit."),
        QStringLiteral("folder"));
    // Each use of the option holds one whole fault; values() below returns them all, where value()
    // would give only the last.
    const QCommandLineOption fault(QStringLiteral("fault"),
        QStringLiteral("Script a fault, e.g. kind=delay,command=8,value=300 (keys kind, command, mode, occurrence, "
                       "value, payload, slot, unit; kinds %1). May be given more than once.")
            .arg(FaultOption::kindNames()),
        QStringLiteral("fault"));
    const QCommandLineOption rig(QStringLiteral("rig"),
        QStringLiteral("Serve N modules on the links PREFIX1 ... PREFIXN, plugged and unplugged by the commands "
                       "\"plug K\" and \"unplug K\" on standard input; each plug is a new unit."),
        QStringLiteral("N"));
    const QCommandLineOption linkPrefix(QStringLiteral("link-prefix"),
        QStringLiteral("With --rig: where the slots' links go."), QStringLiteral("prefix"));
    const QCommandLineOption cycle(QStringLiteral("cycle"),
        QStringLiteral("With --rig: unplug each unit after SECONDS and plug a new one a second later."),
        QStringLiteral("seconds"));
    // An option declared above but left out of this list would be refused by parse() as unknown.
    // Help and version are absent because their add functions have entered them already.
    parser.addOptions({ link, variant, keyFile, verbose, answerJump, lineTiming, reboot, silent, demoFiles, fault, rig,
        linkPrefix, cycle });
    // parse, not process: a usage error must end with our exit code.
    if (!parser.parse(app.arguments()))
        usageError(parser.errorText());
    // parse() only notes that help was asked for, so it is acted on here. This comes before the
    // checks below, so that --help works beside options that are incomplete. showHelp() and
    // showVersion() end the program.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    // Tells an empty path from an absent option. Further on an empty link means that none is
    // wanted, so "--link=" would otherwise run without a link and without a word.
    if (parser.isSet(link) && parser.value(link).isEmpty())
        usageError(QStringLiteral("--link needs a path"));
    // Here an empty folder would start the emulator instead of writing files, since main() tests
    // the folder's name to choose.
    if (parser.isSet(demoFiles) && parser.value(demoFiles).isEmpty())
        usageError(QStringLiteral("--write-demo-files needs a folder"));
    if (parser.isSet(demoFiles) && parser.isSet(keyFile))
        usageError(QStringLiteral("--write-demo-files makes a key of its own; leave out --key-file"));

    Options options;
    options.link = parser.value(link);
    const ModuleEmulator::Variant* chosen = findVariant(parser.value(variant));
    if (!chosen)
        usageError(QStringLiteral("unknown variant %1 (%2)")
                       .arg(parser.value(variant), variantOptions(QStringLiteral(" or "))));
    options.hardwareId = chosen->hardwareId;
    options.variantName = QLatin1String(chosen->name);
    // Without the option the key stays empty, which later brings the warning about verifies.
    if (parser.isSet(keyFile))
        options.key = readKey(parser.value(keyFile));
    options.demoFilesFolder = parser.value(demoFiles);
    options.verbose = parser.isSet(verbose);
    options.answerJump = parser.isSet(answerJump);
    options.lineTiming = parser.isSet(lineTiming);
    options.reboot = parser.isSet(reboot);
    options.silent = parser.isSet(silent);
    // The order counts: this sets rigSlots, which both parseFaults() and the check of --link after
    // it read.
    parseRigOptions(parser, rig, linkPrefix, cycle, options);
    parseFaults(parser.values(fault), options);
    if (parser.isSet(link) && options.rigSlots > 0)
        usageError(QStringLiteral("--rig makes a link per slot with --link-prefix; leave out --link"));
    return options;
}

int writeDemoFiles(const Options& options)
{
    QStringList written;
    QString error;
    // Fills the list with the paths written, the key's first and the firmware's second, as the
    // output below relies on.
    if (!DemoFiles::writeDemoFiles(options.demoFilesFolder, options.variantName, &written, &error))
        fail(error);
    // value() gives an empty string for a missing entry, where an index beyond the end would not
    // be allowed.
    std::printf("KEY %s\nFIRMWARE %s\n", qPrintable(written.value(0)), qPrintable(written.value(1)));
    return 0;
}

void printRequest(const ModuleEmulator::Frame& request, const QByteArray& reply)
{
    const char* mode = request.mode == ModuleEmulator::Mode::Configuration ? "config" : "bootloader";
    // An empty reply is spelled out, so that the line does not simply end after the arrow: a
    // request of 08 00 prints "config 08 00 -> (no reply)".
    const QByteArray answer = reply.isEmpty() ? QByteArrayLiteral("(no reply)") : reply.toHex(' ');
    std::printf("%s %s -> %s\n", mode, request.bytes.toHex(' ').constData(), answer.constData());
    // Into a pipe or a file the output would otherwise wait for a full buffer, and a reader would
    // see requests late.
    std::fflush(stdout);
}

// One module, or a rig's unit `unit` in slot `slot`.
void configure(ModuleEmulator& emulator, const Options& options, int slot = 1, int unit = 1)
{
    // For a single module main() calls this before start(), so the settings are in place when
    // serving begins. In a rig it is the session's setup function and gets the numbers of the slot
    // and unit.
    emulator.setHardwareId(options.hardwareId);
    emulator.setVariantKey(options.key);
    emulator.setAnswerJumpToBootloader(options.answerJump);
    emulator.setLineTiming(options.lineTiming);
    emulator.setRebootAfterUpdate(options.reboot);
    emulator.setSilent(options.silent);
    // Nobody reads the frames back here, and an update alone sends 65,000 of them.
    emulator.setTranscriptLimit(0);
    for (const FaultOption& fault : options.faults) {
        // The same list serves all units of a rig; each takes from it only the faults meant for
        // its slot and unit.
        if (fault.appliesTo(slot, unit))
            emulator.addFault(fault.fault);
    }
    // The slot is captured by value, because the observer runs after this function has returned
    // and its parameter is gone.
    if (options.verbose && options.rigSlots > 0)
        emulator.setRequestObserver([slot](const ModuleEmulator::Frame& request, const QByteArray& reply) {
            std::printf("slot %d: ", slot);
            printRequest(request, reply);
        });
    else if (options.verbose)
        emulator.setRequestObserver(printRequest);
}

int runRig(const Options& options, const sigset_t& stopSignals)
{
    // The setup function holds a reference to the options. That works because they belong to
    // main() and the session ends within this function.
    RigSession session(options.rigSlots, options.linkPrefix, options.cycleMs,
        [&options](int slot, int unit, ModuleEmulator& emulator) { configure(emulator, options, slot, unit); });
    // Goes to standard error, which keeps it out of the PLUG and UNPLUG lines that a program may
    // be reading.
    if (options.key.isEmpty())
        std::fprintf(stderr, "tqn-emulator: no --key-file given: every verify is answered with CRC mismatch\n");
    return session.run(stopSignals);
}

// Removes the link only if it still points at our port.
void removeLink(const QString& link, const QString& port)
{
    // An empty name means that no link was asked for. A link that was pointed elsewhere in the
    // meantime belongs to someone else now and stays.
    if (!link.isEmpty() && QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == port)
        QFile::remove(link);
}
} // namespace

// Chooses among three ways to run: write the demo files and end, serve a rig, or serve one module
// until a stop signal. The event loop is not started here; this thread waits in sigwait, or in the
// session's poll for a rig.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqn-emulator"));
    // TQN_VERSION has to be a string literal defined by the build, as QStringLiteral takes nothing
    // else. It is set before the options are parsed, because --version prints it.
    QCoreApplication::setApplicationVersion(QStringLiteral(TQN_VERSION));
    const Options options = parseOptions(app);
    if (!options.demoFilesFolder.isEmpty())
        return writeDemoFiles(options);

    // Block the stop signals before the serving thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    // The set starts out with undefined contents and must be emptied before signals are added.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started later inherit this mask. The rig needs it as well, as its signalfd reports
    // only signals that are blocked.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A closed reader of our output must not kill us before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
    if (options.rigSlots > 0)
        return runRig(options, stopSignals);

    ModuleEmulator emulator;
    configure(emulator, options);
    if (!emulator.start())
        fail(QStringLiteral("cannot start: %1").arg(emulator.errorString()));
    // Kept for the end, where removeLink() compares the link's target with it after the emulator
    // has stopped.
    const QString port = emulator.portName();
    if (!options.link.isEmpty() && !QFile::link(port, options.link)) {
        // fail() exits without running the emulator's destructor, so it is stopped by hand first.
        emulator.stop();
        fail(QStringLiteral("cannot create the link %1 (does it exist already?)").arg(options.link));
    }
    // Printed only once the link exists, so a program that waits for this line can open either
    // name at once.
    std::printf("PORT %s\n", qPrintable(port));
    std::fflush(stdout);
    // A silent module answers no verify, so the warning would be beside the point.
    if (options.key.isEmpty() && !options.silent)
        std::fprintf(stderr, "tqn-emulator: no --key-file given: every verify is answered with CRC mismatch\n");

    int received = 0;
    // A signal that came since the mask was set is still pending and ends the wait at once. Which
    // of the two it was makes no difference.
    sigwait(&stopSignals, &received);
    emulator.stop();
    removeLink(options.link, port);
    return 0;
}
