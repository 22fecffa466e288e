#ifndef STARTREFUSAL_H
#define STARTREFUSAL_H

#include <QString>

// A window program that cannot keep the firmware keys out of core dumps stops before it reads
// one, and says so where its user looks: on the terminal, for a start from a shell, and in a
// box, for a start from the desktop.
class StartRefusal {
public:
    // The exit code of a program refused so, as tqnctl's for keys it cannot protect.
    static constexpr int keysUnprotected = 73;
    // Says why the program stops and returns keysUnprotected; needs the application object.
    static int keysUnprotectedFor(const QString& program);
};

#endif // STARTREFUSAL_H
