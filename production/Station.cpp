#include "Station.h"

#include "UpdateReport.h"

// Filled in by the slots' and jobs' own classes; until then a station refuses to start.
class Slot { };
class StationSetup { };

Station::Station(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    qRegisterMetaType<SlotState>();
    qRegisterMetaType<UnitRecord>();
}

Station::~Station() = default;

bool Station::start(QString* error)
{
    *error = QStringLiteral("The station cannot start yet.");
    return false;
}

void Station::stop()
{
    emit finished();
}

QStringList Station::slotNames() const
{
    return m_options.ports;
}

void Station::addSlot(const QString&) { }
void Station::watchMatches() { }
void Station::unitDone(const UnitRecord&) { }
void Station::finishIfIdle() { }
bool Station::anyJobRunning() const
{
    return false;
}
