/*
 * Keeps, for each slot, the identity DeviceNode gave its plug when remember was called, and later
 * compares it with a fresh one to tell which slots still hold that same plug.
 */
#include "HandledPlugs.h"

#include "DeviceNode.h"

QString HandledPlugs::plugOf(const QString& port)
{
    return DeviceNode::identity(port);
}

void HandledPlugs::remember(const QString& slot)
{
    const QString plug = plugOf(slot);
    // With nothing plugged in now, an older entry goes too, so it cannot match later.
    if (plug.isEmpty())
        m_plugs.remove(slot);
    else
        m_plugs.insert(slot, plug);
}

void HandledPlugs::forget(const QString& slot)
{
    m_plugs.remove(slot);
}

QStringList HandledPlugs::stillPlugged(const QStringList& slotNames) const
{
    QStringList plugged;
    for (const QString& slot : slotNames) {
        const QString plug = m_plugs.value(slot);
        // Without the test for empty, a slot never remembered and with nothing plugged in would
        // count as a match.
        if (!plug.isEmpty() && plug == plugOf(slot))
            plugged.append(slot);
    }
    return plugged;
}
