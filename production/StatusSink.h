#ifndef STATUSSINK_H
#define STATUSSINK_H

#include <QString>

// Where the production line's status texts and progress go: a command line prints them, a window logs them.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void status(const QString& text) = 0;
    // How far a long step has come, 0 to 100.
    virtual void progress(int percent) = 0;
};

#endif // STATUSSINK_H
