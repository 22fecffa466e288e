#include "PostgresServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>

#include <pwd.h>
#include <unistd.h>

namespace {
const QString role = QStringLiteral("tqn");
const QString database = QStringLiteral("units");

// Under root, the commands run as nobody, who must own the folder.
QStringList asServerUser()
{
    if (::geteuid() != 0)
        return {};
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
        QStringLiteral("--clear-groups"), QStringLiteral("--") };
}

bool handToServerUser(const QString& path)
{
    if (::geteuid() != 0)
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody && ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}
} // namespace

PostgresServer::PostgresServer(bool durable)
    : m_durable(durable)
    , m_port(20000 + int(QRandomGenerator::global()->bounded(20000)))
{ }

PostgresServer::~PostgresServer()
{
    if (m_running)
        run(binaries() + QStringLiteral("/pg_ctl"),
            { QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop") },
            nullptr);
}

QString PostgresServer::binaries()
{
    const QStringList versions
        = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*version);
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    return QString();
}

QString PostgresServer::missing()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's PostgreSQL driver is not installed (package libqt5sql5-psql)");
    if (binaries().isEmpty())
        return QStringLiteral("PostgreSQL's initdb and pg_ctl are not installed (package postgresql)");
    if (::geteuid() == 0 && !::getpwnam("nobody"))
        return QStringLiteral("running as root, and there is no user nobody to run PostgreSQL as");
    return QString();
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* error) const
{
    QStringList command = asServerUser() + QStringList { program } + arguments;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_folder.path());
    process.start(command.takeFirst(), command);
    const bool finished = process.waitForFinished(120000);
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("%1 failed: %2")
                     .arg(QFileInfo(program).fileName(), QString::fromLocal8Bit(process.readAll()));
    return ok;
}

bool PostgresServer::create(QString* error)
{
    if (!m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!QDir(m_folder.path()).mkpath(QStringLiteral("socket")) || !handToServerUser(m_folder.path())
        || !handToServerUser(socketFolder())) {
        *error = QStringLiteral("cannot hand the folder to the server's user");
        return false;
    }
    const QString data = m_folder.filePath(QStringLiteral("data"));
    if (!run(binaries() + QStringLiteral("/initdb"),
            { QStringLiteral("-D"), data, QStringLiteral("-U"), role, QStringLiteral("--auth=trust"),
                QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C") },
            error))
        return false;
    if (!start(error))
        return false;
    return run(binaries() + QStringLiteral("/createdb"),
        { QStringLiteral("-h"), socketFolder(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
            role, database },
        error);
}

bool PostgresServer::start(QString* error)
{
    // A Unix socket in the test's folder, and no TCP port at all.
    const QString options
        = QStringLiteral("-c listen_addresses='' -k %1 -p %2 -c fsync=off").arg(socketFolder()).arg(m_port);
    m_running = run(binaries() + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-o"), options,
            QStringLiteral("-l"), m_folder.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
            QStringLiteral("start") },
        error);
    return m_running;
}

bool PostgresServer::stop(QString* error)
{
    const bool stopped = run(binaries() + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
            QStringLiteral("-w"), QStringLiteral("stop") },
        error);
    m_running = m_running && !stopped;
    return stopped;
}

bool PostgresServer::addPasswordRole(const QString& name, const QString& password, QString* error)
{
    const QString data = m_folder.filePath(QStringLiteral("data"));
    QFile rules(data + QStringLiteral("/pg_hba.conf"));
    if (!rules.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot change pg_hba.conf");
        return false;
    }
    const QByteArray before = rules.readAll();
    rules.resize(0);
    rules.write(QStringLiteral("local all %1 scram-sha-256\n").arg(name).toUtf8() + before);
    rules.close();
    return run(binaries() + QStringLiteral("/psql"),
               { QStringLiteral("-h"), socketFolder(), QStringLiteral("-p"), QString::number(m_port),
                   QStringLiteral("-U"), role, QStringLiteral("-d"), database, QStringLiteral("-c"),
                   QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'; GRANT ALL ON SCHEMA public TO %1;")
                       .arg(name, password) },
               error)
        && run(binaries() + QStringLiteral("/pg_ctl"), { QStringLiteral("-D"), data, QStringLiteral("reload") }, error);
}

QString PostgresServer::url(const QString& user) const
{
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(database, socketFolder())
        .arg(m_port)
        .arg(user);
}
