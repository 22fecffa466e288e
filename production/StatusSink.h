#ifndef STATUSSINK_H
#define STATUSSINK_H

#include <QString>

// Where the production line's status texts go: a command line prints them, a window logs them.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void status(const QString& text) = 0;
};

#endif // STATUSSINK_H
