#include "SlotState.h"

QString slotStateText(SlotState state)
{
    switch (state) {
    case SlotState::Empty:
        return QStringLiteral("Empty");
    case SlotState::Identifying:
        return QStringLiteral("Identifying");
    case SlotState::Updating:
        return QStringLiteral("Updating");
    case SlotState::Restarting:
        return QStringLiteral("Restarting");
    case SlotState::Configuring:
        return QStringLiteral("Configuring");
    case SlotState::Checking:
        return QStringLiteral("Checking");
    case SlotState::Done:
        return QStringLiteral("Done");
    case SlotState::WaitingForRemoval:
        return QStringLiteral("Waiting for removal");
    }
    return QString();
}
