#ifndef LINESETTINGSLOG_H
#define LINESETTINGSLOG_H

#include <QList>
#include <QMutex>

// Every change of the line's settings that the host side made, as the pseudo-terminal reported
// it, with the settings read right after: so a test can tell that nothing touched a line in use.
// Changes made in quick succession may come in one report, which then shows the last of them.
// Thread-safe: the serving thread records, the test reads.
class LineSettingsLog {
public:
    struct Entry {
        int baudRate = 0; // output rate, 0 when it is no standard one
        unsigned int inputFlags = 0; // termios c_iflag, c_oflag, c_cflag, c_lflag
        unsigned int outputFlags = 0;
        unsigned int controlFlags = 0;
        unsigned int localFlags = 0;
    };

    // Reads the settings of the terminal behind fd and appends them.
    void record(int fd);
    QList<Entry> entries() const;
    void clear();

    // The rate a termios speed code stands for, 0 when it is no standard one.
    static int rateOf(unsigned int speedCode);

private:
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};

#endif // LINESETTINGSLOG_H
