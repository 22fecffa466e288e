/*
 * Turns a terminal's current termios state into an entry with a numeric output rate and appends it
 * to a list; one mutex guards that list, so one thread can record while another copies or clears
 * it.
 */
#include "LineSettingsLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <termios.h>

namespace {
struct RateCode {
    speed_t code;
    int rate;
};

constexpr RateCode rateCodes[] = { { B50, 50 }, { B75, 75 }, { B110, 110 }, { B134, 134 }, { B150, 150 }, { B200, 200 },
    { B300, 300 }, { B600, 600 }, { B1200, 1200 }, { B1800, 1800 }, { B2400, 2400 }, { B4800, 4800 }, { B9600, 9600 },
    { B19200, 19200 }, { B38400, 38400 }, { B57600, 57600 }, { B115200, 115200 }, { B230400, 230400 },
    { B460800, 460800 }, { B500000, 500000 }, { B576000, 576000 }, { B921600, 921600 }, { B1000000, 1000000 },
    { B1152000, 1152000 }, { B1500000, 1500000 }, { B2000000, 2000000 } };
} // namespace

void LineSettingsLog::record(int fd)
{
    termios settings {};
    // A failed read adds no entry, so the log can hold fewer entries than there were calls.
    if (fd < 0 || tcgetattr(fd, &settings) != 0)
        return;
    const Entry entry { rateOf(cfgetospeed(&settings)), unsigned(settings.c_iflag), unsigned(settings.c_oflag),
        unsigned(settings.c_cflag), unsigned(settings.c_lflag) };
    // Locked only after the system call, so a slow terminal does not hold up readers.
    const QMutexLocker locker(&m_mutex);
    m_entries.append(entry);
}

QList<LineSettingsLog::Entry> LineSettingsLog::entries() const
{
    const QMutexLocker locker(&m_mutex);
    return m_entries;
}

void LineSettingsLog::clear()
{
    const QMutexLocker locker(&m_mutex);
    m_entries.clear();
}

int LineSettingsLog::rateOf(unsigned int speedCode)
{
    // A speed code need not equal its rate, hence the search: B9600 gives 9600, while B0, absent
    // from the table, gives 0.
    const auto entry = std::find_if(std::begin(rateCodes), std::end(rateCodes),
        [speedCode](const RateCode& rate) { return rate.code == speedCode; });
    return entry == std::end(rateCodes) ? 0 : entry->rate;
}
