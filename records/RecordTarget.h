#ifndef RECORDTARGET_H
#define RECORDTARGET_H

#include <QString>

// Where unit records go: nowhere, an SQLite file, or a PostgreSQL database named by a URL
// (postgresql://user@host:port/dbname, or postgresql:///dbname?host=/run/postgresql). A
// password is never part of it: libpq reads it from ~/.pgpass or PGPASSFILE.
struct RecordTarget {
    enum class Kind { None, SqliteFile, Postgres };

    Kind kind = Kind::None;
    QString file; // the SQLite file
    QString host; // a host name, or a folder holding the server's socket
    int port = -1;
    QString user;
    QString database;

    // value as given to --db; empty for the default file. False with a message for the user.
    static bool parse(const QString& value, RecordTarget* target, QString* error);
    // $XDG_DATA_HOME/tqn-configurator/units.sqlite
    static QString defaultFile();
    // Where records wait while a server cannot be reached: beside the default file.
    static QString spoolFile();
    static RecordTarget none() { return {}; }

    // For the user: "the SQLite file F" or "the PostgreSQL database D on H".
    QString describe() const;
};

#endif // RECORDTARGET_H
