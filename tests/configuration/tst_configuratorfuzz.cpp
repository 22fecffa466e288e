/*
 * Feeds pseudo-random replies to the configurator and compares what it stores and signals with a
 * separate model of the acceptance rules. The first test calls the result handler directly, 60000
 * times on one configurator, so each round starts from the values the last one left. The second
 * sends real requests to emulated modules: an EmulatorLane scripts a reply, starts an operation,
 * judges the outcome when the ending signal comes, and then schedules the next request. Both draw
 * their data from Generator, whose fixed seeds repeat the same sequence of draws, and both
 * snapshot the configurator as a Stored before comparing.
 */
#include "ModuleEmulator.h"
#include "TALU_Configurator.h"

#include <QRandomGenerator>
#include <QtTest>

using Transaction = ConfiguratorTransaction::transaction_s;

// Random and mutated replies for every request command, fed to the result handler;
// a small independent model of the reply checks says what must be stored.
class TestConfiguratorFuzz : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void randomRepliesStoreOnlyWhatTheModelAccepts();
    void randomRepliesThroughTheEmulator();
};

namespace {
// Sizes the snapshot and bounds the model's indices; initTestCase() checks it against the
// configurator's real array.
constexpr int paramCount = 5;
// No result may alter the port name, so the direct test looks for this text again after its last
// round.
const QString canaryPort = QStringLiteral("canary-port");

// Snapshot of the configurator values that a reply may change. Parameter names and the port name
// are left out and checked separately.
struct Stored {
    quint32 params[paramCount] {};
    quint16 major = 0, minor = 0, patch = 0;
    quint32 build = 0, configVersion = 0;

    bool operator==(const Stored& other) const
    {
        return std::equal(params, params + paramCount, other.params) && major == other.major && minor == other.minor
            && patch == other.patch && build == other.build && configVersion == other.configVersion;
    }
};

Stored storedOf(const TALU_Configurator& configurator)
{
    Stored stored;
    for (int i = 0; i < paramCount; ++i)
        stored.params[i] = configurator.params[i].value;
    stored.major = configurator.versionMajor;
    stored.minor = configurator.versionMinor;
    stored.patch = configurator.versionPatch;
    stored.build = configurator.versionBuild;
    stored.configVersion = configurator.configVersion;
    return stored;
}

// Reads a little-endian word, or 0 when fewer than 4 bytes are left. A request cut to 5 bytes
// therefore counts as asking for 0 parameters, since its second word is incomplete.
quint32 wordAt(const QByteArray& bytes, qint64 offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// What a result must leave behind: accepted or not, and the values after it.
bool modelAccepts(const Transaction& request, const Transaction& reply, Stored& stored)
{
    const QByteArray& data = reply.payload;
    // The command that was sent picks the rule. On a refusal the stored values must stay as they
    // were, so every case finishes its checks before it writes.
    switch (request.command) {
    case 1:
    case 4:
    case 5:
    case 9:
    case 10:
        return reply.command == 6;
    // Any reply is accepted here, whatever its code or payload, and nothing is stored.
    case 11:
        return true;
    case 2:
        // The range check also protects the array write below. A request without a full index word
        // counts as index 0.
        if (reply.command != 2 || data.size() < 8 || wordAt(data, 0) >= paramCount
            || wordAt(data, 0) != wordAt(request.payload, 0))
            return false;
        stored.params[wordAt(data, 0)] = wordAt(data, 4);
        return true;
    case 3: {
        // 64 bits keep the sum from wrapping: 0xFFFFFFFB + 5 would be 0 in 32 bits and pass the
        // range check, but here it is 4294967296 and is refused.
        const quint64 first = wordAt(request.payload, 0);
        const quint64 count = wordAt(request.payload, 4);
        // At least 8 bytes are required even for a count of 0, which is then accepted without
        // storing anything.
        if (reply.command != 3 || data.size() < 8 || first + count > paramCount || quint64(data.size()) < 8 * count)
            return false;
        // Exactly the indices asked for, each once.
        QList<quint32> named;
        // The pairs may come in any order. As count distinct indices must all lie in a range of
        // count, none can be missing: for first 1 and count 2, the indices 2, 1 pass, while 1, 1
        // and 1, 3 fail.
        for (quint64 j = 0; j < count; ++j) {
            const quint32 index = wordAt(data, 8 * j);
            if (index < first || index >= first + count || named.contains(index))
                return false;
            named << index;
        }
        // Storing waits for a second pass, so that a bad last pair does not leave the earlier ones
        // changed.
        for (quint64 j = 0; j < count; ++j)
            stored.params[wordAt(data, 8 * j)] = wordAt(data, 8 * j + 4);
        return true;
    }
    case 7:
        if (reply.command != 7 || data.size() < 4)
            return false;
        stored.configVersion = wordAt(data, 0);
        return true;
    case 8:
        if (reply.command != 8 || data.size() < 8)
            return false;
        // Byte order is patch low, patch high, minor, major, then the build word: 34 12 02 01 78
        // 56 34 12 is 1.2.4660 with build 0x12345678.
        stored.patch = quint16(quint8(data[0]) | quint8(data[1]) << 8);
        stored.minor = quint8(data[2]);
        stored.major = quint8(data[3]);
        stored.build = wordAt(data, 4);
        return true;
    default:
        return false;
    }
}

// The reply code a module gives when it carries the command out.
quint8 confirmingCode(quint8 command)
{
    // Commands 2, 3, 7 and 8 are answered with their own code, the others with the acknowledgement
    // code 6.
    return command == 2 || command == 3 || command == 7 || command == 8 ? command : quint8(6);
}

// Source of all random choices. The sequence depends on the order of the draws, so adding or
// moving one changes every later request and reply from the same seed.
class Generator {
public:
    explicit Generator(quint32 seed)
        : rng(seed)
    { }

    // Gives 0 to bound - 1, so bound must be positive; callers that index a payload check first
    // that it is not empty.
    int below(int bound) { return int(rng.bounded(bound)); }
    bool chance(int percent) { return below(100) < percent; }

    // Mostly near the valid range, now and then huge, so that sums and products wrap.
    quint32 smallOrWild()
    {
        // In 32 bits 0x20000001 * 8 wraps to 8, so a length check done that way would take one
        // pair as enough. The small values reach 7, past the last parameter index 4.
        static const quint32 wild[] = { 0xFFFFFFFFu, 0x80000000u, 0x20000000u, 0x20000001u, 0xFFFFFFFBu };
        return chance(80) ? quint32(below(8)) : wild[below(5)];
    }

    // Writes with the configurator's own helper, while wordAt() reads with Qt's conversion, so the
    // two byte orders have to agree.
    void appendWord(QByteArray& bytes, quint32 word) { TALU_Configurator::addWordToQBArray(&bytes, word); }

    QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, '\0');
        for (char& byte : bytes)
            byte = char(below(256));
        return bytes;
    }

    Transaction request(quint8 command)
    {
        Transaction request { command, {} };
        if (command == 2 || command == 10) {
            appendWord(request.payload, smallOrWild());
        } else if (command == 3) {
            appendWord(request.payload, smallOrWild());
            appendWord(request.payload, smallOrWild());
            // Leaves 0 to 7 bytes, so at least the count word is incomplete.
            if (chance(5))
                request.payload.truncate(below(8));
        } else if (chance(20)) {
            request.payload = randomBytes(below(48));
        }
        return request;
    }

    // A well-formed reply first, then random damage to code, length and contents.
    Transaction reply(const Transaction& request)
    {
        const quint32 count = wordAt(request.payload, 4);
        // Follows the requested count as long as it is small; a wild count such as 0xFFFFFFFF
        // would otherwise build billions of pairs.
        const int pairs = count <= 8 ? int(count) : below(6);
        Transaction reply { replyCode(request.command), {} };
        // At least one pair, because the replies to commands 2, 7 and 8 are also built here and
        // need up to 8 bytes.
        for (int j = 0; j < qMax(pairs, 1); ++j) {
            appendWord(reply.payload, smallOrWild());
            appendWord(reply.payload, rng.generate());
        }
        if (chance(30))
            reply.payload.truncate(below(reply.payload.size() + 1));
        if (chance(10))
            reply.payload.append(randomBytes(below(200)));
        if (chance(10) && !reply.payload.isEmpty())
            reply.payload[below(reply.payload.size())] = char(below(256));
        if (chance(3))
            reply.payload = randomBytes(below(256));
        return reply;
    }

    ConfiguratorTransaction::transactionError_e error()
    {
        if (chance(85))
            return ConfiguratorTransaction::TRANSACTION_ERROR_NONE;
        // Mostly the codes 1 and 2, now and then an arbitrary number: the handler must treat an
        // unknown error code as a failed exchange too.
        return ConfiguratorTransaction::transactionError_e(chance(90) ? 1 + below(2) : int(rng.generate()));
    }

    // Below 13 this includes 0, 6 and 12, which the model refuses whatever the reply is.
    quint8 command() { return quint8(chance(90) ? below(13) : below(256)); }
    quint32 word() { return rng.generate(); }

    // Words that mostly name a parameter, or nearly do.
    QByteArray indexedPayload()
    {
        if (chance(5))
            return randomBytes(below(256));
        QByteArray bytes;
        // Up to 10 words make 5 pairs, just enough to answer a read of the whole parameter range.
        const int words = below(11);
        for (int w = 0; w < words; ++w)
            appendWord(bytes, w % 2 == 0 ? smallOrWild() : word());
        // Removes 0 to 3 bytes, so the last word may be incomplete.
        if (chance(20))
            bytes.chop(below(4));
        return bytes;
    }

private:
    quint8 replyCode(quint8 command)
    {
        if (chance(60))
            return confirmingCode(command);
        return quint8(chance(30) ? below(13) : below(256));
    }

    QRandomGenerator rng;
};

// One emulated module and one configurator: each request gets a scripted random reply
// (payload always, reply code often), and its outcome is checked against the model.
class EmulatorLane {
public:
    EmulatorLane(quint32 seed, int requests)
        : generate(seed)
        , remaining(requests)
    {
        // finished() receives -1 for success and the configurator's own failure code otherwise.
        // Both signals count as the end of a request, and exactly one of them may come.
        QObject::connect(&configurator, &TALU_Configurator::updateConfigValues, &context, [this] { finished(-1); });
        QObject::connect(&configurator, &TALU_Configurator::configFailure, &context,
            [this](TALU_Configurator::configFailure_e failure) { finished(int(failure)); });
        QObject::connect(&configurator, &TALU_Configurator::writeAcknowledged, &context, [this] { ++acknowledged; });
    }

    bool start()
    {
        if (!emu.start())
            return false;
        configurator.portName = emu.portName();
        issueNext();
        return true;
    }

    // A lane that met a problem also counts as done, so the test stops waiting and reports it.
    bool done() const { return remaining == 0 || !problem.isEmpty(); }
    QString problem;
    int accepted = 0;

private:
    // The faults, the snapshot and the counters must be in place before operation() runs, as the
    // outcome is judged against them.
    void issueNext()
    {
        const auto [command, operation] = randomOperation();
        emu.clearFaults();
        emu.clearTranscript();
        reply = Transaction { confirmingCode(command), generate.indexedPayload() };
        if (generate.chance(50)) {
            // Kept in reply as well as given to the emulator, so that the model judges the same
            // code that goes over the line.
            reply.command = quint8(generate.chance(30) ? generate.below(13) : generate.below(256));
            emu.addFault({ ModuleEmulator::FaultKind::ReplyCode, command, 1, reply.command, {} });
        }
        emu.addFault({ ModuleEmulator::FaultKind::ReplacePayload, command, 1, 0, reply.payload });
        before = storedOf(configurator);
        acknowledged = 0;
        endings = 0;
        operation();
    }

    void finished(int failure)
    {
        // issueNext() resets the counter, so a second signal for the same request is caught here.
        if (++endings > 1)
            return fail("a second ending signal");
        // An exchange that timed out on a loaded machine says nothing about the reply
        // checks; it must store nothing, and the same kind of request goes again.
        if (failure == TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR) {
            if (!(storedOf(configurator) == before))
                return fail("values stored after a failed exchange");
            // The count covers the whole lane and is not reset by a success: the sixth failed
            // exchange ends the lane. A failed exchange does not use up one of the remaining
            // requests.
            if (++exchangeFailures > maxExchangeFailures)
                return fail("too many failed exchanges");
            // This runs inside a signal of the configurator, so the next request waits for the
            // event loop and the configurator can finish its own handling first.
            QTimer::singleShot(0, &context, [this] { issueNext(); });
            return;
        }
        const QList<ModuleEmulator::Frame> frames = emu.transcript();
        if (frames.size() != 1)
            return fail("frames on the wire: " + QString::number(frames.size()));
        const QByteArray& frame = frames.first().bytes;
        // The request is taken from the wire (command, length byte, payload from byte 2), so the
        // model judges what was really sent.
        const Transaction request { quint8(frame.at(0)), frame.mid(2) };
        Stored expected = before;
        const bool accepts = modelAccepts(request, reply, expected);
        const QString what
            = QString("request %1 reply %2 %3")
                  .arg(QString(frame.toHex()), QString::number(reply.command), QString(reply.payload.toHex()));
        // A refused reply must end with failure code 0 and an accepted one with -1; any other
        // pairing is an error.
        if (accepts != (failure < 0) || (failure > 0))
            return fail("outcome " + QString::number(failure) + " for " + what);
        if (!(storedOf(configurator) == expected))
            return fail("stored values for " + what);
        // The acknowledgement of command 5 must arrive before the update signal, because it is
        // counted at this moment.
        if (acknowledged != (accepts && request.command == 5 ? 1 : 0))
            return fail("acknowledgements for " + what);
        accepted += accepts;
        if (--remaining > 0)
            QTimer::singleShot(0, &context, [this] { issueNext(); });
    }

    void fail(const QString& what)
    {
        // Keeps the first problem, since later ones may only follow from it.
        if (problem.isEmpty())
            problem = what;
    }

    // A valid request of the command set, and the command it sends.
    std::pair<quint8, std::function<void()>> randomOperation()
    {
        const unsigned first = unsigned(generate.below(5));
        // The range stays inside the 5 parameters: for first 3 the count is 0 to 2. A count of 0
        // is included.
        const unsigned count = unsigned(generate.below(int(6 - first)));
        TALU_Configurator* c = &configurator;
        switch (generate.below(10)) {
        case 0:
            // The lambdas copy first, count and the pointer, so they remain usable after this
            // function has returned.
            return { 1, [=] { c->setParam(first); } };
        case 1:
            return { 2, [=] { c->readParam(first); } };
        case 2:
            return { 3, [=] { c->readParam(first, count); } };
        case 3:
            return { 4, [=] { c->setParam(first, count); } };
        case 4:
            return { 5, [=] { c->writeParam(); } };
        case 5:
            return { 7, [=] { c->getConfigVersion(); } };
        case 6:
            return { 8, [=] { c->getTALUVersion(); } };
        case 7:
            return { 9, [=] { c->defaultParam(); } };
        case 8:
            return { 10, [=] { c->presetParam(int(first % 2)); } };
        default:
            return { 3, [=] { c->readParam(); } };
        }
    }

    Generator generate;
    int remaining;
    ModuleEmulator emu;
    TALU_Configurator configurator;
    // Declared after the configurator and so destroyed before it, which cuts the connections: no
    // signal can reach finished() while the lane is being torn down.
    QObject context;
    Transaction reply;
    Stored before;
    int acknowledged = 0;
    int endings = 0;
    int exchangeFailures = 0;
    static constexpr int maxExchangeFailures = 5;
};
} // namespace

void TestConfiguratorFuzz::initTestCase()
{
    qRegisterMetaType<TALU_Configurator::configCommand_e>();
    QCOMPARE(int(sizeof(TALU_Configurator::params) / sizeof(param_s)), paramCount);
}

void TestConfiguratorFuzz::randomRepliesStoreOnlyWhatTheModelAccepts()
{
    TALU_Configurator configurator;
    configurator.portName = canaryPort;
    for (int i = 0; i < paramCount; ++i) {
        // Known names and distinct start values make a stray write visible; the names must still
        // be the same after the last round.
        configurator.params[i].name = QString::number(i);
        configurator.params[i].value = 0xA5A50000u + quint32(i);
    }
    QSignalSpy updated(&configurator, &TALU_Configurator::updateConfigValues);
    QSignalSpy acknowledged(&configurator, &TALU_Configurator::writeAcknowledged);
    QSignalSpy failed(&configurator, &TALU_Configurator::configFailure);

    Generator generate(0x7C0FF1u);
    int accepted = 0;
    for (int round = 0; round < 60000; ++round) {
        const Transaction request = generate.request(generate.command());
        const Transaction reply = generate.reply(request);
        const ConfiguratorTransaction::transactionError_e error = generate.error();

        Stored expected = storedOf(configurator);
        const bool exchanged = error == ConfiguratorTransaction::TRANSACTION_ERROR_NONE;
        // The model is not run for a failed exchange, so expected stays equal to the values before
        // the call.
        const bool accepts = exchanged && modelAccepts(request, reply, expected);
        const int updatesBefore = updated.count(), acksBefore = acknowledged.count(), failsBefore = failed.count();

        configurator.handleTransactionResult(error, request, reply);

        const QByteArray context = QByteArray::number(round) + ": command " + QByteArray::number(request.command)
            + " request " + request.payload.toHex() + " reply " + QByteArray::number(reply.command) + " "
            + reply.payload.toHex();
        QVERIFY2(storedOf(configurator) == expected, context);
        QCOMPARE(updated.count() - updatesBefore, accepts ? 1 : 0);
        QCOMPARE(failed.count() - failsBefore, accepts ? 0 : 1);
        QCOMPARE(acknowledged.count() - acksBefore, accepts && request.command == 5 ? 1 : 0);
        // The count was compared just above, so failed has an entry to look at. The code must tell
        // a refused reply from a failed exchange.
        if (!accepts)
            QCOMPARE(failed.last().at(0).value<TALU_Configurator::configFailure_e>(),
                exchanged ? TALU_Configurator::CONFIG_FAILURE_INVALID_RESPONSE
                          : TALU_Configurator::CONFIG_FAILURE_TRANSACTION_ERROR);
        // A result handled with nothing queued must leave the configurator idle, ready for the
        // next round.
        QVERIFY(!configurator.transactionActive);
        QVERIFY(configurator.transactionQueue.isEmpty());
        accepted += accepts;
    }
    // Guard against a generator that never reaches the storing paths.
    QVERIFY(accepted > 5000);
    QCOMPARE(configurator.portName, canaryPort);
    for (int i = 0; i < paramCount; ++i)
        QCOMPARE(configurator.params[i].name, QString::number(i));
    QVERIFY(configurator.currentTransaction == nullptr);
}

void TestConfiguratorFuzz::randomRepliesThroughTheEmulator()
{
    // Several lanes side by side keep a few hundred exchanges within a few seconds.
    constexpr int lanes = 6;
    constexpr int requestsPerLane = 50;
    std::vector<std::unique_ptr<EmulatorLane>> running;
    for (int lane = 0; lane < lanes; ++lane) {
        // Held by pointer because the lane's connections capture its address, which must not
        // change when the vector grows.
        running.push_back(std::make_unique<EmulatorLane>(0xE5EED00u + quint32(lane), requestsPerLane));
        QVERIFY(running.back()->start());
    }
    const auto allDone = [&running] {
        return std::all_of(running.begin(), running.end(), [](const auto& lane) { return lane->done(); });
    };
    // The lanes advance only while events are processed, which this wait does until all are done
    // or 60 seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 60000);
    int accepted = 0;
    for (const auto& lane : running) {
        QVERIFY2(lane->problem.isEmpty(), qPrintable(lane->problem));
        accepted += lane->accepted;
    }
    // With 6 lanes of 50 requests more than 30 must be accepted; otherwise the run would have
    // tested little but refusals.
    QVERIFY(accepted > lanes * requestsPerLane / 10);
}

QTEST_GUILESS_MAIN(TestConfiguratorFuzz)
#include "tst_configuratorfuzz.moc"
