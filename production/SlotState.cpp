/*
 * Gives each slot state its English source text, which QT_TRANSLATE_NOOP only marks for the
 * translation tools and does not translate.
 */
#include "SlotState.h"

QString slotStateText(SlotState state)
{
    // There is no default case, so compilers that check switches over enums can warn when a new
    // state has no text here.
    switch (state) {
    case SlotState::Empty:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Empty"));
    case SlotState::Identifying:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Identifying"));
    case SlotState::Updating:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Updating"));
    case SlotState::Restarting:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Restarting"));
    case SlotState::Configuring:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Configuring"));
    case SlotState::Checking:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Checking"));
    case SlotState::Done:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Done"));
    case SlotState::WaitingForRemoval:
        return QStringLiteral(QT_TRANSLATE_NOOP("Messages", "Waiting for removal"));
    }
    // Reached only by a value that is none of the enumerators.
    return QString();
}
