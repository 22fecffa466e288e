#include "RawSql.h"

#include "RecordTarget.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool RawSql::execute(const RecordTarget& target, const QStringList& statements, QString* error)
{
    const QString name = QStringLiteral("raw");
    bool done = false;
    {
        const bool sqlite = target.kind == RecordTarget::Kind::SqliteFile;
        QSqlDatabase database
            = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        database.setDatabaseName(sqlite ? target.file : target.database);
        database.setHostName(target.host);
        database.setPort(target.port);
        database.setUserName(target.user);
        done = database.open();
        if (!done)
            *error = database.lastError().text();
        QSqlQuery query(database);
        for (int k = 0; done && k < statements.size(); ++k) {
            done = query.exec(statements.at(k));
            if (!done)
                *error = query.lastError().text();
        }
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}
