#ifndef PARAMETERINDEX_H
#define PARAMETERINDEX_H

#include "TALU_Configurator.h"

// The configurator's parameter indices under the short names tqnctl uses.
namespace ParameterIndex {
constexpr unsigned int powerLevel = TALU_Configurator::PARAM_POWER_LEVEL;
constexpr unsigned int uartBaudRate = TALU_Configurator::PARAM_UART_BAUD_RATE;
constexpr unsigned int radioIdHigh = TALU_Configurator::PARAM_RADIO_ID_HIGH;
constexpr unsigned int radioIdLow = TALU_Configurator::PARAM_RADIO_ID_LOW;
// Read, write and profiles move these four together, as the window does.
constexpr unsigned int first = TALU_Configurator::namedParamFirst;
constexpr unsigned int count = TALU_Configurator::namedParamCount;
} // namespace ParameterIndex

#endif // PARAMETERINDEX_H
