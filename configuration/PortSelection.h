#ifndef PORTSELECTION_H
#define PORTSELECTION_H

#include <QStringList>

// Which serial port the chooser selects after its list has been refilled.
class PortSelection {
public:
    // chosenName is the port chosen before the refill (empty for none, as at start-up). It stays
    // selected while it is listed, wherever it now stands; while it is not, nothing is selected,
    // so that no other device takes its place. Only without a choice does the start-up rule choose.
    // -1 means nothing is selected.
    static int indexAfterRefresh(const QStringList& names, const QString& chosenName);
    // The system's serial ports by device name, in the order the system lists them.
    static QStringList systemPortNames();

private:
    static int startupIndex(const QStringList& names);
};

#endif // PORTSELECTION_H
