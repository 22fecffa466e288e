#ifndef PORTSELECTION_H
#define PORTSELECTION_H

#include <QStringList>

// Which serial port the chooser selects after its list has been refilled.
class PortSelection {
public:
    // previousIndex is the selection before the refill (-1 for none). A kept selection
    // follows the position, not the name; -1 means nothing is selected.
    static int indexAfterRefresh(const QStringList& names, int previousIndex);
    // The system's serial ports by device name, in the order the system lists them.
    static QStringList systemPortNames();

private:
    static int startupIndex(const QStringList& names);
};

#endif // PORTSELECTION_H
