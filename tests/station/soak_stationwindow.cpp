// The station window on a rig of four whose units come and go for a while, as hands at a line
// would have them: most left until their verdict, some pulled during the update, some swapped
// in the bootloader's pause, some pulled before anything happened, some with a key that fails.
// Run by scripts/station-soak.sh on a real X display; not part of the suite. Checks as it goes
// that no tile shows a verdict beside another unit's work, and at the end that every verdict
// shown is the unit's record in the database (as tqnctl history lists it) and in the report,
// and that the counts are the report's. Exit status 0 when all held.
//
// Usage: soak_stationwindow SECONDS FOLDER TQNCTL

#include "EmulatorRig.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "ModuleEmulator.h"
#include "RecordTarget.h"
#include "SlotPort.h"
#include "SlotTile.h"
#include "Station.h"
#include "StationWindow.h"
#include "UnitRecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {
// Stored in the key store and used to encrypt the image, so a module given this key accepts the
// update and one given otherKey fails its image check.
const QByteArray lineKey = "00112233445566778899AABBCCDDEEFF";
const QByteArray otherKey = "FFEEDDCCBBAA99887766554433221100";
constexpr int slotCount = 4;
constexpr int imageBytes = 64 * 1024;
constexpr int tickMs = 20;
// Bounds three waits: a unit's time in its slot, the emptying of the slots at the end, and the
// station's stop.
constexpr int unitGiveUpMs = 90000;

// The values index m_plans, and run() prints the four counts in this order. A new plan needs a
// larger array, a share of the dice in plug() and a case in handle().
enum class Plan { UntilVerdict, PullDuringUpdate, SwapInPause, PullAtOnce };

// What the hand at one slot is doing. The times are milliseconds of m_clock; plugAt starts at 0,
// so the first tick plugs the slot.
struct Hand {
    bool plugged = false;
    Plan plan = Plan::UntilVerdict;
    qint64 pluggedAt = 0;
    // -1 until then. The random delay is drawn once and kept here, otherwise each tick would draw
    // a new one.
    qint64 pullAt = -1; // once the verdict is seen
    qint64 plugAt = 0; // while empty
    int verdictsBefore = 0; // of the slot, when this unit was plugged
};

// Copied from the finished record, not read off the tile, so that the database and the report can
// be compared with it field by field.
struct Shown {
    QString slot;
    bool passed = false;
    int code = -1;
    QString radioId;
};

// Runs the soak in the event loop of the GUI thread. A timer drives tick(), which plugs and pulls
// units for each slot's Hand, while the handlers set up by watch() check the tiles and count
// verdicts in m_verdicts. handle() polls those counts to learn that a unit is done. After the
// station has stopped, the verdicts gathered in m_shown are compared with the database and the
// report.
class Soak {
public:
    Soak(int seconds, const QString& folder, const QString& tqnctl)
        : m_seconds(seconds)
        , m_folder(folder)
        , m_tqnctl(tqnctl)
        , m_rig(slotCount, folder + QStringLiteral("/slot"))
    { }

    int run();

private:
    bool prepare();
    void tick();
    void handle(int slot, Hand& hand);
    void plug(int slot, Hand& hand);
    void unplug(int slot, Hand& hand, int emptyMs);
    SlotTile* tile(const QString& slot) const;
    bool showsVerdict(const QString& slot) const;
    void watch(Station* station);
    void violation(const QString& text);
    bool compareWithRecords();
    bool compareWithReport();
    QString labelText(const char* name) const;
    // bounded() leaves out its upper end, hence high + 1: both low and high can come up.
    int random(int low, int high) { return int(QRandomGenerator::global()->bounded(low, high + 1)); }

    const int m_seconds;
    const QString m_folder;
    const QString m_tqnctl;
    EmulatorRig m_rig;
    std::unique_ptr<StationWindow> m_window;
    // Slots are numbered from 1, so entry 0 stays unused here and in m_verdicts.
    Hand m_hands[slotCount + 1];
    // Only ever grows, so a Hand can tell a new verdict by comparing with the count it noted at
    // plugging.
    int m_verdicts[slotCount + 1] = {}; // by slot
    std::map<QString, Shown> m_shown; // by record id
    QStringList m_violations;
    QElapsedTimer m_clock;
    // Once set, empty slots stay empty, while plugged units are still followed and pulled.
    bool m_ending = false;
    int m_plans[4] = {};
};

bool Soak::prepare()
{
    // Comes first because setPath() does not affect QSettings objects that already exist; those
    // made from here on keep their user settings in the soak's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder + QStringLiteral("/settings"));
    if (!FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), lineKey))
        return false;
    if (!FirmwareTestImage::writeEncryptedPattern(m_folder + QStringLiteral("/fw_TQN_Pro_NA.enc"), imageBytes, lineKey))
        return false;
    m_rig.setUnitSetup([this](int, int, ModuleEmulator& module) {
        // One unit in eight was made with another key: its image check fails.
        module.setVariantKey(random(1, 8) == 1 ? otherKey : lineKey);
        module.setRebootAfterUpdate(true);
    });
    RecordTarget records;
    QString error;
    if (!RecordTarget::parse(m_folder + QStringLiteral("/units.sqlite"), &records, &error))
        return false;
    QStringList ports;
    for (int slot = 1; slot <= slotCount; ++slot)
        ports.append(m_rig.linkPath(slot));
    // The ports are captured by value: the window keeps this function after the local list is
    // gone.
    m_window = std::make_unique<StationWindow>([ports] {
        QList<SlotPort> listed;
        for (const QString& port : ports)
            listed.append(SlotPort::named(port));
        return listed;
    });
    m_window->setRecords(records, QStringLiteral("soak-station"));
    m_window->addNamedPorts(ports);
    m_window->setFiles(
        m_folder + QStringLiteral("/fw_TQN_Pro_NA.enc"), QString(), m_folder + QStringLiteral("/units.jsonl"));
    m_window->resize(1024, 700);
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get());
}

// Returns 0 when all checks held, 1 when one did not, and 2 when the soak could not begin.
int Soak::run()
{
    if (!prepare()) {
        std::fprintf(stderr, "the rig or the window cannot be made\n");
        return 2;
    }
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    Station* station = m_window->findChild<Station*>();
    if (!m_window->isRunning() || !station) {
        std::fprintf(stderr, "Start did not start the station\n");
        return 2;
    }
    watch(station);
    // Started before the ticks and before events are next processed, since handle() and
    // violation() read it.
    m_clock.start();
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [this] { tick(); });
    ticks.start(tickMs);
    // qWait() processes events; without it neither the ticks nor the window would get their turn.
    while (m_clock.elapsed() < m_seconds * 1000LL)
        QTest::qWait(100);
    // No more plugs: the units in the slots finish and are pulled.
    m_ending = true;
    QElapsedTimer ending;
    ending.start();
    // Ends when the slots are empty, when the station stops by itself, or after 90 s.
    while (m_window->isRunning() && ending.elapsed() < unitGiveUpMs) {
        bool busy = false;
        for (int slot = 1; slot <= slotCount; ++slot)
            busy = busy || m_hands[slot].plugged;
        if (!busy)
            break;
        QTest::qWait(100);
    }
    // No hand touches the rig once Stop is clicked. The comparisons come after the wait below, so
    // that they do not read the files while the station is still finishing.
    ticks.stop();
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("stopButton")), Qt::LeftButton);
    ending.restart();
    while (m_window->isRunning() && ending.elapsed() < unitGiveUpMs)
        QTest::qWait(100);
    // Both are called before the results are combined, so a mismatch in the records does not keep
    // the report's differences from being printed.
    const bool records = compareWithRecords();
    const bool report = compareWithReport();
    // The plans are counted as drawn at plugging, not as carried out: a unit due to be pulled
    // during the update may get its verdict first.
    std::printf("%d s, %zu verdicts shown; plans: %d until the verdict, %d pulled during the update, %d swapped "
                "in the pause, %d pulled at once\n",
        m_seconds, m_shown.size(), m_plans[0], m_plans[1], m_plans[2], m_plans[3]);
    std::printf("counts: %s, %s, %s\n", qPrintable(labelText("passedLabel")), qPrintable(labelText("failedLabel")),
        qPrintable(labelText("sinceStartLabel")));
    for (const QString& text : qAsConst(m_violations))
        std::printf("VIOLATION %s\n", qPrintable(text));
    std::printf("verdict beside another unit's work: %s; verdicts match the records: %s; counts match the report: "
                "%s\n",
        m_violations.isEmpty() ? "never" : "SEEN", records ? "yes" : "NO", report ? "yes" : "NO");
    return m_violations.isEmpty() && records && report ? 0 : 1;
}

void Soak::tick()
{
    for (int slot = 1; slot <= slotCount; ++slot)
        handle(slot, m_hands[slot]);
}

// One step for one slot. A verdict goes before the plan, so a unit whose update fails before its
// plan applies is still pulled. At most one plug or pull happens in a call.
void Soak::handle(int slot, Hand& hand)
{
    const qint64 now = m_clock.elapsed();
    if (!hand.plugged) {
        if (!m_ending && now >= hand.plugAt)
            plug(slot, hand);
        return;
    }
    const QString port = m_rig.linkPath(slot);
    const QString state = tile(port) ? tile(port)->stateText() : QString();
    // This unit's verdict: the last one's may stand until the station has seen the new unit.
    const bool verdict = m_verdicts[slot] > hand.verdictsBefore;
    // For example, a verdict seen at 5000 ms with a draw of 1200 sets 6200, and the first tick at
    // or after that pulls the unit.
    if (verdict && hand.pullAt < 0)
        hand.pullAt = now + random(200, 3000);
    if (hand.pullAt >= 0 && now >= hand.pullAt)
        return unplug(slot, hand, random(300, 2000));
    // Keeps a unit that gets no verdict from holding its slot until the end.
    if (now - hand.pluggedAt > unitGiveUpMs)
        return unplug(slot, hand, 1000);
    switch (hand.plan) {
    case Plan::UntilVerdict:
        break;
    case Plan::PullDuringUpdate:
        // The second word is the percentage: "Updating 25 %" gives 25 and the unit is pulled. A
        // word that is no number reads as 0 and leaves it in.
        if (state.startsWith(QStringLiteral("Updating ")) && state.section(QLatin1Char(' '), 1, 1).toInt() >= 20)
            unplug(slot, hand, random(300, 2000));
        break;
    case Plan::SwapInPause:
        // As on the line: plug, 2.6 s, pull, 0.3 s, plug another.
        if (now - hand.pluggedAt >= 2600)
            unplug(slot, hand, 300);
        break;
    case Plan::PullAtOnce:
        if (now - hand.pluggedAt >= 700)
            unplug(slot, hand, random(300, 2000));
        break;
    }
}

void Soak::plug(int slot, Hand& hand)
{
    QString error;
    // A failed plug is noted and tried again a second later. No plan is drawn for it, so m_plans
    // counts plugged units only.
    if (!m_rig.plug(slot, &error)) {
        violation(QStringLiteral("slot %1 cannot be plugged: %2").arg(slot).arg(error));
        hand.plugAt = m_clock.elapsed() + 1000;
        return;
    }
    // Of 20 faces, 12 wait for the verdict (60 %), 3 pull during the update (15 %), 2 swap in the
    // pause (10 %) and 3 pull at once (15 %).
    const int dice = random(1, 20);
    hand.plan = dice <= 12 ? Plan::UntilVerdict
        : dice <= 15       ? Plan::PullDuringUpdate
        : dice <= 17       ? Plan::SwapInPause
                           : Plan::PullAtOnce;
    ++m_plans[int(hand.plan)];
    hand.plugged = true;
    hand.pluggedAt = m_clock.elapsed();
    hand.pullAt = -1;
    // If the slot has had 3 verdicts so far, this unit's verdict is the one that makes it 4.
    hand.verdictsBefore = m_verdicts[slot];
}

void Soak::unplug(int slot, Hand& hand, int emptyMs)
{
    m_rig.unplug(slot);
    hand.plugged = false;
    hand.plugAt = m_clock.elapsed() + emptyMs;
}

// Looks through the window's tiles anew at each call and returns null when none has this slot,
// which here is the rig's link path and not a number.
SlotTile* Soak::tile(const QString& slot) const
{
    for (SlotTile* candidate : m_window->findChildren<SlotTile*>()) {
        if (candidate->slot() == slot)
            return candidate;
    }
    return nullptr;
}

// False when there is no tile, so a caller that got true can use tile() without a null check.
bool Soak::showsVerdict(const QString& slot) const
{
    const SlotTile* shown = tile(slot);
    return shown && (shown->stateText() == SlotTile::passText || shown->stateText() == SlotTile::failText);
}

// Qt calls slots in the order they were connected, so this must run after the window has connected
// its own; run() calls it once Start has been clicked. With the station as context, the
// connections end with it.
void Soak::watch(Station* station)
{
    // Connected after the window's own handlers: each check sees what the window made of the signal.
    QObject::connect(
        station, &Station::slotChanged, station, [this](const QString& slot, SlotState state, const QString&, int) {
            // A verdict may stay on the tile in the states not listed here, such as after its unit
            // is done.
            const bool work = state == SlotState::Identifying || state == SlotState::Updating
                || state == SlotState::Restarting || state == SlotState::Configuring || state == SlotState::Checking;
            if (work && showsVerdict(slot))
                violation(QStringLiteral("%1 shows %2 while its slot is %3")
                              .arg(slot, tile(slot)->stateText(), slotStateText(state)));
        });
    QObject::connect(station, &Station::unitChanged, station, [this](const UnitRecord& record) {
        if (showsVerdict(record.slot))
            violation(QStringLiteral("%1 shows %2 beside the running unit %3")
                          .arg(record.slot, tile(record.slot)->stateText(), record.radioId()));
    });
    QObject::connect(station, &Station::unitFinished, station, [this](const UnitRecord& record) {
        const SlotTile* shown = tile(record.slot);
        const QString expected = record.passed() ? SlotTile::passText : SlotTile::failText;
        const QString unitText = shown->findChild<QLabel*>(QStringLiteral("unitLabel"))->text();
        // A unit that never gave an ID must leave the label empty, not showing the ID of the one
        // before.
        const QString expectedUnit
            = record.radioId().isEmpty() ? QString() : QStringLiteral("Radio ID %1").arg(record.radioId());
        if (shown->stateText() != expected || unitText != expectedUnit)
            violation(QStringLiteral("%1 shows %2 \"%3\" for the record of %4 (code %5)")
                          .arg(record.slot, shown->stateText(), unitText, record.radioId())
                          .arg(record.code));
        // Kept even when the tile was wrong, so the comparisons at the end still cover this unit.
        m_shown[record.recordId] = { record.slot, record.passed(), record.code, record.radioId() };
        // The record names its slot by path while the hands go by number. The raised count is what
        // makes handle() schedule the pull.
        for (int slot = 1; slot <= slotCount; ++slot) {
            if (m_rig.linkPath(slot) == record.slot)
                ++m_verdicts[slot];
        }
    });
}

// Only notes the text with the time since the start; the soak goes on, and run() prints the whole
// list at the end.
void Soak::violation(const QString& text)
{
    m_violations.append(QStringLiteral("%1 ms: %2").arg(m_clock.elapsed()).arg(text));
}

QString Soak::labelText(const char* name) const
{
    const QLabel* label = m_window->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Each line with a record id: that record, by id.
std::map<QString, QJsonObject> recordsIn(const QByteArray& lines)
{
    std::map<QString, QJsonObject> records;
    for (const QByteArray& line : lines.split('\n')) {
        // An empty line, such as after the last line break, or one that is not JSON gives an empty
        // object and is skipped by the test below.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("recordId")))
            records[object.value(QStringLiteral("recordId")).toString()] = object;
    }
    return records;
}

// Equal sizes and each shown id found mean that both hold the same ids, since map keys are unique.
// It goes on after a difference, so that one run prints them all.
bool matches(const std::map<QString, Shown>& shown, const std::map<QString, QJsonObject>& records, const char* where)
{
    bool same = shown.size() == records.size();
    if (!same)
        std::printf("%zu verdicts shown, %zu records in %s\n", shown.size(), records.size(), where);
    for (const auto& [id, verdict] : shown) {
        const auto found = records.find(id);
        if (found == records.end()) {
            std::printf("the verdict of %s (%s) is not in %s\n", qPrintable(id), qPrintable(verdict.slot), where);
            same = false;
            continue;
        }
        const QJsonObject& record = found->second;
        // radioIdAfter counts when it is filled, otherwise radioIdBefore; the result must equal
        // what radioId() gave when the verdict was shown.
        const QString radioId = record.value(QStringLiteral("radioIdAfter")).toString().isEmpty()
            ? record.value(QStringLiteral("radioIdBefore")).toString()
            : record.value(QStringLiteral("radioIdAfter")).toString();
        // Through QVariant, a code written as a number and one written as a numeric string read
        // the same.
        const int code = record.value(QStringLiteral("code")).toVariant().toInt();
        if (code != verdict.code || radioId != verdict.radioId
            || record.value(QStringLiteral("slot")).toString() != verdict.slot) {
            std::printf("%s in %s: code %d, unit %s, slot %s; shown: code %d, unit %s, slot %s\n", qPrintable(id),
                where, code, qPrintable(radioId), qPrintable(record.value(QStringLiteral("slot")).toString()),
                verdict.code, qPrintable(verdict.radioId), qPrintable(verdict.slot));
            same = false;
        }
    }
    return same;
}

bool Soak::compareWithRecords()
{
    QProcess history;
    history.start(m_tqnctl,
        { QStringLiteral("history"), QStringLiteral("--json"), QStringLiteral("--db"),
            m_folder + QStringLiteral("/units.sqlite") });
    // waitForFinished() is also false when the program could not be started, so a wrong TQNCTL
    // path ends here.
    if (!history.waitForFinished(60000) || history.exitCode() != 0) {
        std::printf("tqnctl history failed: %s\n", history.readAllStandardError().constData());
        return false;
    }
    return matches(m_shown, recordsIn(history.readAllStandardOutput()), "tqnctl history");
}

bool Soak::compareWithReport()
{
    QFile report(m_folder + QStringLiteral("/units.jsonl"));
    if (!report.open(QIODevice::ReadOnly)) {
        std::printf("the report cannot be read\n");
        return false;
    }
    const std::map<QString, QJsonObject> rows = recordsIn(report.readAll());
    int passed = 0;
    int failed = 0;
    // The conditional picks which counter to raise: code 0 is a pass, anything else a failure.
    for (const auto& [id, row] : rows)
        ++(row.value(QStringLiteral("code")).toVariant().toInt() == 0 ? passed : failed);
    // The space after the failed count matters with startsWith(): without it, "Failed 1" would
    // also match a label saying "Failed 12".
    const bool counts = labelText("passedLabel") == QStringLiteral("Passed: %1").arg(passed)
        && labelText("failedLabel") == QStringLiteral("Failed: %1").arg(failed)
        && labelText("sinceStartLabel")
               .startsWith(QStringLiteral("Since Start: Passed %1 \u00b7 Failed %2 ").arg(passed).arg(failed));
    if (!counts)
        std::printf("the report has %d passed and %d failed\n", passed, failed);
    return matches(m_shown, rows, "the report") && counts;
}
} // namespace

int main(int argc, char** argv)
{
    // Made before the arguments are counted, because QApplication takes Qt's own options out of
    // argc and argv.
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: soak_stationwindow SECONDS FOLDER TQNCTL\n");
        return 64;
    }
    // SECONDS that is not a number reads as 0, and then no unit is plugged. FOLDER should hold no
    // records of an earlier run: listed beside this run's, they would have no shown verdict and
    // the sizes would differ.
    Soak soak(
        QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return soak.run();
}
