#ifndef PRIVATESETTINGS_H
#define PRIVATESETTINGS_H

#include <QString>
#include <QTemporaryDir>

// Points QSettings away from the user's own files for as long
// as the test program runs. Create it before anything reads settings.
class PrivateSettings {
public:
    PrivateSettings();
    bool isValid() const { return directory.isValid(); }
    QString path() const { return directory.path(); }

private:
    QTemporaryDir directory;
};

#endif // PRIVATESETTINGS_H
