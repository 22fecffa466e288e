#ifndef PORTSELECTION_H
#define PORTSELECTION_H

#include <QStringList>

// Which serial port the chooser selects after its list has been refilled.
class PortSelection {
public:
    // previousName is the port selected before the refill (empty for none). It stays selected
    // while it is listed, wherever it now stands; otherwise the start-up rule chooses.
    // -1 means nothing is selected.
    static int indexAfterRefresh(const QStringList& names, const QString& previousName);
    // The system's serial ports by device name, in the order the system lists them.
    static QStringList systemPortNames();

private:
    static int startupIndex(const QStringList& names);
};

#endif // PORTSELECTION_H
