#ifndef HANDLEDPLUGS_H
#define HANDLEDPLUGS_H

#include <QHash>
#include <QString>
#include <QStringList>

// The units a station has handled and that may still be plugged in. A new station knows
// nothing of the last one, so without this a Stop and a Start would handle every unit left
// plugged a second time. A plug is told by the device behind the slot and its device node,
// which the system makes anew for each plug.
class HandledPlugs {
public:
    // What is plugged behind port now; empty when nothing is.
    static QString plugOf(const QString& port);

    void remember(const QString& slot);
    void forget(const QString& slot);
    // Those of slotNames whose handled unit is still plugged in, in the order given.
    QStringList stillPlugged(const QStringList& slotNames) const;

private:
    QHash<QString, QString> m_plugs; // slot -> plugOf(slot) when its unit was done
};

#endif // HANDLEDPLUGS_H
