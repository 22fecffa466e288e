#include "TaluBLMessage.h"

TaluBLMessage::TaluBLMessage()
    : startByte(0)
    , endByte(0)
    , command(0)
    , valid(false)
{ }
