// The unit records at the size of a line's year: the time to write one record (SQLite with full
// sync, and a PostgreSQL server of its own over its Unix socket), history by radio identifier and
// yield by day over a million records, and a station's units per minute with recording on against
// the same run without it. Prints the figures, each beside its goal.
//
// Usage: tqn-bench-records [RECORDS [WRITES [UNITS_PER_SLOT [ROUNDS]]]]
//        defaults 1000000 records, 1000 writes, 3 units per slot (a station of 4 slots, 64 KiB image),
//        5 pairs of station runs

#include "BenchArgument.h"
#include "FirmwareKeyStore.h"
#include "FirmwareTestImage.h"
#include "PostgresServer.h"
#include "RawSql.h"
#include "RecordStore.h"
#include "Schema.h"
#include "StationRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// These four stand in for the command-line arguments that are not given, in the same order.
constexpr int defaultRecords = 1000000;
constexpr int defaultWrites = 1000;
constexpr int defaultUnitsPerSlot = 3;
constexpr int defaultRounds = 5;
constexpr int stationSlots = 4;
constexpr int imageKiB = 64;
constexpr int lookups = 200;
constexpr int days = 250;
// The three times are upper limits for a median in milliseconds.
constexpr double writeGoalMs = 5;
constexpr double historyGoalMs = 20;
constexpr double yieldGoalMs = 500;
// A lower limit, unlike the times: the rate with recording on divided by the rate without it, so
// up to 2 percent may be lost.
constexpr double stationGoal = 0.98;

const char* verdict(bool met)
{
    return met ? "met" : "missed";
}

// Twelve upper-case hexadecimal digits, so unit 10 is 025A0000000A. fillStatement has the same
// base in decimal, 2585570312192; if the two drift apart, the history lookups find nothing.
QString radioId(int unit)
{
    return QString::asprintf("%012llX", 0x25A00000000ULL + static_cast<unsigned long long>(unit));
}

// Everything but the record's own identifier and the times follows from number, so runs are
// comparable. Number 46 gives line-2, port 14 and, being a multiple of 23, the failure code 8.
// fillStatement makes rows of the same shape in SQL, so a change here belongs there too.
UnitRecord unit(int number, const QDateTime& start)
{
    UnitRecord record;
    record.newRecordId();
    record.station = QStringLiteral("line-%1").arg(number % 4);
    record.slot = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.%1:1.0").arg(number % 16);
    record.radioIdBefore = record.radioIdAfter = radioId(number);
    record.firmwareVersion = QStringLiteral("V1.2.3 0000002A");
    record.firmwareVersionAfter = QStringLiteral("V1.2.4 0000002B");
    record.imageFile = QStringLiteral("fw_TQN_Pro_NA.enc");
    record.imageSize = 262144;
    record.imageSha256 = UnitRecord::sha256("image");
    record.changedParameters = QStringList { QStringLiteral("powerLevel: 4 -> 17") };
    record.readBack = QStringLiteral("matches");
    record.code = number % 23 == 0 ? 8 : 0;
    record.message = record.code == 0 ? QStringLiteral("Updated.") : QStringLiteral("CRC verification failed.");
    record.start = start;
    record.end = start.addMSecs(9000);
    record.msIdentify = 120 + number % 7;
    record.msJump = 3010;
    record.msTransfer = 4100 + number % 50;
    record.msRestart = 1200;
    record.msConfigure = 300;
    record.msCheck = 150;
    return record;
}

// The median time of writing one record through the store, each its own transaction.
double writeMedianMs(RecordStore& store, int writes)
{
    std::vector<double> times;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int k = 0; k < writes; ++k) {
        // Built before the clock starts, so that only the store's work is timed.
        const UnitRecord record = unit(k, start.addMSecs(k));
        QElapsedTimer clock;
        clock.start();
        // One failed write gives up the whole measurement; the caller prints -1 and counts the
        // goal as missed.
        if (!store.write(record, QStringLiteral("node")))
            return -1;
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return benchMedian(times);
}

// The statement that makes records records over the last days in the database itself: only the
// filling is fast this way. Every 20th record is a unit's second try; every 23rd failed. Like
// records written before the yield summary was kept: the migration that follows builds it.
QString fillStatement(bool sqlite, int records)
{
    const qint64 firstSeconds = QDateTime::currentDateTimeUtc().addDays(-days).toSecsSinceEpoch();
    // Spreads the records evenly over the days: a million over 250 days are 21.6 s apart.
    const double stepSeconds = double(days) * 86400 / records;
    // An SQL expression, not a value: the database works it out for each row from its number k,
    // and the outer SELECT uses it under the name time.
    const QString time
        = QString::number(firstSeconds) + QStringLiteral(" + k * ") + QString::number(stepSeconds, 'f', 6);
    // Both forms must give the text that radioId gives. PostgreSQL's to_hex returns lower-case
    // digits without leading zeros, hence the upper and lpad around it.
    const QString radio = sqlite ? QStringLiteral("printf('%012X', 2585570312192 + unit)")
                                 : QStringLiteral("upper(lpad(to_hex(2585570312192 + unit), 12, '0'))");
    // Wraps an expression in seconds so that either database stores the same text: UTC with
    // milliseconds and a closing Z.
    const auto timeText = [sqlite](const QString& seconds) {
        return sqlite
            ? QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', %1, 'unixepoch')").arg(seconds)
            : QStringLiteral("to_char(to_timestamp(%1) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                  .arg(seconds);
    };
    // SQLite counts k with a recursive query. The last step starts at records - 2, so k runs from
    // 0 to records - 1, just as generate_series does for PostgreSQL.
    const QString numbers = sqlite
        ? QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < %1) ")
              .arg(records - 1)
        : QString();
    const QString from
        = sqlite ? QStringLiteral("n") : QStringLiteral("generate_series(0, %1) AS n(k)").arg(records - 1);
    // Either way 32 lower-case hexadecimal digits, different for each row.
    const QString id
        = sqlite ? QStringLiteral("lower(hex(randomblob(16)))") : QStringLiteral("md5(random()::text || k)");
    // All values go in with a single arg() call, because some contain percent signs themselves,
    // such as %012X; chained calls could take those for places to fill. The second tries come from
    // the inner SELECT: row 19 becomes unit 12, so unit 12 has two records and unit 19 has none.
    return numbers
        + QStringLiteral(
            "INSERT INTO units(record_id, station, slot, radio_id_before, radio_id_after, "
            "firmware_before, firmware_after, image_file, image_size, image_sha256, changed_parameters, "
            "read_back, code, message, started, ended, ms_identify, ms_jump, ms_transfer, ms_restart, "
            "ms_configure, ms_check) SELECT %1, 'line-' || (unit % 4), "
            "'/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.' || (unit % 16) || ':1.0', %2, %2, "
            "'V1.2.3 0000002A', 'V1.2.4 0000002B', 'fw_TQN_Pro_NA.enc', 262144, '%3', "
            "'powerLevel: 4 -> 17', 'matches', CASE WHEN k % 23 = 0 THEN 8 ELSE 0 END, "
            "CASE WHEN k % 23 = 0 THEN 'CRC verification failed.' ELSE 'Updated.' END, %4, %5, "
            "120 + unit % 7, 3010, 4100 + unit % 50, 1200, 300, 150 "
            "FROM (SELECT k, CASE WHEN k % 20 = 19 THEN k - 7 ELSE k END AS unit, %6 AS time FROM %7) AS u")
              .arg(id, radio, UnitRecord::sha256("image"), timeText(QStringLiteral("time")),
                  timeText(QStringLiteral("time + 9")), time, from);
}

// Fills the records at version 1, so that opening the store again runs the summary's migration.
bool fill(const RecordTarget& target, int records)
{
    const bool sqlite = target.kind == RecordTarget::Kind::SqliteFile;
    QString error;
    // Both databases run the same list of steps, with SELECT 1 where one of them has nothing to
    // do. Dropping the summary tables and the later version rows is what makes the store look like
    // version 1. Turning synchronous off holds for this connection only, so it does not speed up
    // the store's later work. VACUUM cannot run inside a transaction, so the list must not be
    // wrapped in one; it also gives PostgreSQL's planner fresh statistics.
    const bool ok = RawSql::execute(target,
        { sqlite ? QStringLiteral("PRAGMA synchronous=OFF") : QStringLiteral("SELECT 1"),
            QStringLiteral("DROP TABLE yield_units"), QStringLiteral("DROP TABLE yield_groups"),
            QStringLiteral("DROP TABLE yield_phases"), QStringLiteral("DELETE FROM schema_version WHERE version > 1"),
            fillStatement(sqlite, records),
            sqlite ? QStringLiteral("SELECT 1") : QStringLiteral("VACUUM ANALYZE units") },
        &error);
    if (!ok)
        std::printf("%s\n", qPrintable(error));
    return ok;
}

// Opens the store twice on purpose: the first time to create the tables, the second, after fill
// has set them back, to time the migration. The history and yield figures are then taken on that
// second store.
void benchQueries(const RecordTarget& target, const char* name, int records)
{
    QElapsedTimer clock;
    clock.start();
    QString error;
    {
        // The inner block closes this store before fill drops tables beneath it.
        RecordStore store(target);
        if (!store.open(&error, true)) {
            std::printf("%s: cannot open: %s\n", name, qPrintable(error));
            return;
        }
    }
    if (!fill(target, records)) {
        std::printf("%s: cannot fill\n", name);
        return;
    }
    std::printf("%s: filled with %d records over %d days in %.1f s\n", name, records, days, clock.nsecsElapsed() / 1e9);
    clock.restart();
    RecordStore store(target);
    if (!store.open(&error, true)) {
        std::printf("%s: cannot open: %s\n", name, qPrintable(error));
        return;
    }
    std::printf(
        "%s: the yield summary built for them in %.1f s (once, by the migration)\n", name, clock.nsecsElapsed() / 1e9);
    std::vector<double> lookupsMs;
    int found = 0;
    for (int k = 0; k < lookups; ++k) {
        RecordFilter filter;
        // The upper bound is excluded, so units 0 to records - 1 are drawn. Random units spread
        // the lookups over the whole table instead of reading the same pages again.
        filter.radioId = radioId(int(QRandomGenerator::global()->bounded(records)));
        clock.restart();
        // The callback only counts, so the time is that of finding the records and handing them
        // over. Units with a second try give two and the units they replaced give none, so found
        // need not equal the number of lookups.
        store.history(
            filter, [&found](const UnitRecord&) { ++found; }, &error);
        lookupsMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double historyMs = benchMedian(lookupsMs);
    std::printf("%s: history --radio-id %8.2f ms median of %d (%d records found; goal %.0f ms or less: %s)\n", name,
        historyMs, lookups, found, historyGoalMs, verdict(historyMs <= historyGoalMs));
    // Shares the clock and the store with the code around it. The median of three drops one
    // outlier, such as a slow first call on a cold cache.
    const auto yieldMedian = [&store, &clock, &error](const QString& since, QVector<YieldTable::Group>* groups) {
        std::vector<double> times;
        for (int k = 0; k < 3; ++k) {
            clock.restart();
            store.yield(QStringLiteral("day"), since, groups, &error);
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        return benchMedian(times);
    };
    QVector<YieldTable::Group> groups;
    const double yieldTime = yieldMedian(QString(), &groups);
    std::printf("%s: yield --by day     %8.1f ms median of 3 (%d days; goal %.0f ms or less: %s)\n", name, yieldTime,
        groups.size(), yieldGoalMs, verdict(yieldTime <= yieldGoalMs));
    // --since counts from the records themselves: a week's.
    const QString week = QDateTime::currentDateTimeUtc().addDays(-7).toString(Qt::ISODateWithMs);
    // Printed for comparison only; no goal applies to it.
    const double weekTime = yieldMedian(week, &groups);
    std::printf(
        "%s: yield --by day --since a week ago %8.1f ms median of 3 (%d days)\n", name, weekTime, groups.size());
}

// Prepares a key, an encrypted image, a profile and a database once, then runs the station with
// and without recording on the same files, so that recording is the only thing that differs within
// a pair.
void benchStation(int unitsPerSlot, int rounds, const QString& folder)
{
    StationRun::Files files { folder + QStringLiteral("/TQN_Pro_NA_bench.enc"), folder + QStringLiteral("/bench.json"),
        folder };
    QFile profile(files.profile);
    // The steps stop at the first that fails, and no station is run then. The image is encrypted
    // with the key that the emulated units are also given. The key store is named no location
    // here, so main must have redirected the settings and data folders before.
    if (!FirmwareKeyStore().setKey(QStringLiteral("TQN_Pro_NA"), StationRun::benchKey)
        || !FirmwareTestImage::writeEncryptedPattern(files.firmware, imageKiB * 1024, StationRun::benchKey)
        || !profile.open(QIODevice::WriteOnly) || profile.write(StationRun::profileText()) < 0 || !profile.flush())
        return;
    // Closed before the runs, which read the profile by its path.
    profile.close();
    RecordTarget records;
    QString error;
    RecordTarget::parse(folder + QStringLiteral("/station.sqlite"), &records, &error);
    // Made beforehand, as on a station that has run before: a run times its units, not the making
    // of the database.
    {
        RecordStore store(records);
        if (!store.open(&error)) {
            std::printf("cannot open %s: %s\n", qPrintable(records.file), qPrintable(error));
            return;
        }
    }
    // Pairs of runs, the order turned each time, so that a machine getting busier or quieter
    // favours neither side; the median of the pairs' ratios is the figure.
    std::vector<double> ratios;
    // These lists grow together with ratios, one entry for each usable pair.
    std::vector<double> withRates;
    std::vector<double> withoutRates;
    for (int round = 0; round < rounds; ++round) {
        // Index 0 holds the rate without records, index 1 the rate with them.
        double pair[2] = { 0, 0 };
        // Even rounds run without records first, odd rounds with them first.
        for (const bool recording : { round % 2 == 1, round % 2 == 0 }) {
            const StationRun::Run run = StationRun::run(
                stationSlots, unitsPerSlot, files, folder, recording ? records : RecordTarget::none());
            // Units per minute: 12 units in 90 s make 8. A run that is incomplete or has a failed
            // unit counts as 0, since its time says nothing about normal work.
            const double rate = run.complete && run.failed == 0 ? 60.0 * run.units / run.seconds : 0;
            std::printf("  station of %d, records %s: %d units in %.2f s, %.1f units/min\n", stationSlots,
                recording ? "on" : "off", run.units, run.seconds, rate);
            // Shows each run as it ends, even when the output goes to a pipe or a file.
            std::fflush(stdout);
            pair[recording ? 1 : 0] = rate;
        }
        // One unusable run drops the whole pair, which also keeps the division below from meeting
        // a zero.
        if (pair[0] <= 0 || pair[1] <= 0)
            continue;
        withoutRates.push_back(pair[0]);
        withRates.push_back(pair[1]);
        ratios.push_back(pair[1] / pair[0]);
    }
    // The median of the ratios, not the ratio of the medians. Rates of 10, 8 and 9 without records
    // and 9.9, 8 and 8.1 with them give ratios 0.99, 1 and 0.9 and so 0.99, while the medians 8.1
    // and 9 would give 0.9. With no usable pair the ratio is 0 and the goal is missed.
    const double ratio = ratios.empty() ? 0 : benchMedian(ratios);
    const double lowest = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    const double highest = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    std::printf("station with records / without %6.3f median of %zu pairs (%.3f to %.3f; medians %.1f against %.1f "
                "units/min; goal %.2f or more: %s)\n",
        ratio, ratios.size(), lowest, highest, ratios.empty() ? 0 : benchMedian(withRates),
        ratios.empty() ? 0 : benchMedian(withoutRates), stationGoal, verdict(ratio >= stationGoal));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // benchArgument returns at least 1 for a given value, so the divisions by records and the
    // random bound never see 0.
    const int records = benchArgument(argc, argv, 1, defaultRecords);
    const int writes = benchArgument(argc, argv, 2, defaultWrites);
    const int unitsPerSlot = benchArgument(argc, argv, 3, defaultUnitsPerSlot);
    const int rounds = benchArgument(argc, argv, 4, defaultRounds);
    // Under the current folder, not /tmp: a memory file system would make the full sync free.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("tqn-bench-records-XXXXXX")));
    if (!dir.isValid())
        return 1;
    // This and the data folder below must be set before anything opens the settings or the key
    // store, so that the run uses its own and not the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    std::printf("records in %s\n", qPrintable(dir.path()));

    RecordTarget sqlite;
    QString error;
    RecordTarget::parse(dir.filePath(QStringLiteral("writes.sqlite")), &sqlite, &error);
    // Declared after dir, so it is destroyed first and its file is closed before the folder is
    // removed.
    RecordStore fileStore(sqlite);
    const double sqliteMs = fileStore.open(&error) ? writeMedianMs(fileStore, writes) : -1;
    // The check against 0 is needed because -1, the mark of a failure, would otherwise pass as
    // under the goal.
    std::printf("write one record, SQLite    %8.3f ms median of %d (WAL, synchronous=FULL; goal %.0f ms or less: %s)\n",
        sqliteMs, writes, writeGoalMs, verdict(sqliteMs >= 0 && sqliteMs <= writeGoalMs));

    // Without a usable server the reason is printed and the SQLite figures still follow.
    if (!PostgresServer::missing().isEmpty()) {
        std::printf("write one record, PostgreSQL: not measured: %s\n", qPrintable(PostgresServer::missing()));
    } else {
        // Lives until the end of this block, so everything that uses its database has to stay
        // inside.
        PostgresServer server(true);
        if (!server.create(&error)) {
            std::printf("write one record, PostgreSQL: not measured: %s\n", qPrintable(error));
        } else {
            RecordTarget target;
            RecordTarget::parse(server.url(), &target, &error);
            RecordStore store(target);
            const double serverMs = store.open(&error, true) ? writeMedianMs(store, writes) : -1;
            std::printf("write one record, PostgreSQL %7.3f ms median of %d (Unix socket, fsync on; goal %.0f ms or "
                        "less: %s)\n",
                serverMs, writes, writeGoalMs, verdict(serverMs >= 0 && serverMs <= writeGoalMs));
            std::fflush(stdout);
            // Uses the database that the writes above went into. Those records stay, so units 0 to
            // writes - 1 have one more here than fill makes.
            benchQueries(target, "PostgreSQL", records);
        }
    }
    std::fflush(stdout);
    // A file of its own, so that it holds only the records made by fill.
    RecordTarget million;
    RecordTarget::parse(dir.filePath(QStringLiteral("million.sqlite")), &million, &error);
    benchQueries(million, "SQLite", records);
    std::fflush(stdout);
    benchStation(unitsPerSlot, rounds, dir.path());
    // Missed goals and failed measurements show in the printed text only, not in the exit code.
    return 0;
}
