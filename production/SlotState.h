#ifndef SLOTSTATE_H
#define SLOTSTATE_H

#include <QMetaType>
#include <QString>

// Where a station's slot is with the unit plugged into it. A slot goes through these in
// order once per plug; after Done it only waits for the unit to go.
enum class SlotState { Empty, Identifying, Updating, Restarting, Configuring, Checking, Done, WaitingForRemoval };

// The words shown to users for a state.
QString slotStateText(SlotState state);

Q_DECLARE_METATYPE(SlotState)

#endif // SLOTSTATE_H
