#ifndef POSTGRESSERVER_H
#define POSTGRESSERVER_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder,
// listening on a Unix socket there and on no TCP port. PostgreSQL refuses to run as root, so
// under root it runs as nobody. Stopped and its folder removed when the object goes.
class PostgresServer {
public:
    // durable: the server syncs its writes as a real one does (benchmarks); tests need not wait for that.
    explicit PostgresServer(bool durable = false);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the server cannot be had here (no binaries); empty when it can.
    static QString missing();
    // Makes the cluster (role tqn, database units) and starts it; false with the reason.
    bool create(QString* error);
    bool start(QString* error = nullptr);
    bool stop(QString* error = nullptr);
    // A role that must give its password (SCRAM) over the socket.
    bool addPasswordRole(const QString& name, const QString& password, QString* error);
    // postgresql:///units?host=SOCKETFOLDER&port=PORT&user=USER
    QString url(const QString& user = QStringLiteral("tqn")) const;
    int port() const { return m_port; }
    QString socketFolder() const { return m_folder.filePath(QStringLiteral("socket")); }

private:
    static QString binaries();
    bool run(const QString& program, const QStringList& arguments, QString* error) const;

    QTemporaryDir m_folder;
    const bool m_durable;
    int m_port = 0;
    bool m_running = false;
};

#endif // POSTGRESSERVER_H
