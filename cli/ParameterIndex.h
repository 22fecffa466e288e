#ifndef PARAMETERINDEX_H
#define PARAMETERINDEX_H

// The configurator's parameter indices as tqnctl uses them: the one copy in cli/.
namespace ParameterIndex {
constexpr unsigned int powerLevel = 1;
constexpr unsigned int uartBaudRate = 2;
constexpr unsigned int radioIdHigh = 3;
constexpr unsigned int radioIdLow = 4;
// Read, write and profiles move these four together, as the window does.
constexpr unsigned int first = powerLevel;
constexpr unsigned int count = radioIdLow - powerLevel + 1;
} // namespace ParameterIndex

#endif // PARAMETERINDEX_H
