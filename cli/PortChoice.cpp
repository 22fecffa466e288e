/*
 * Turns --port and --match into the list of ports to act on. usageProblem() looks at the options
 * alone, so a command can call it early; ports() repeats that check, then resolves the list and
 * compares devices again, since matched ports are known only then.
 */
#include "PortChoice.h"

#include "PortIdentity.h"
#include "SubcommandParser.h"

const QString PortChoice::matchOption = QStringLiteral("match");

void PortChoice::addMatchOption(SubcommandParser& parser)
{
    parser.addOption({ matchOption,
        QStringLiteral("Every listed port whose name, description or serial number contains TEXT (any case)."),
        QStringLiteral("TEXT") });
}

bool PortChoice::wantsSeveral(const SubcommandParser& parser)
{
    return parser.isSet(matchOption) || parser.values(QStringLiteral("port")).size() > 1;
}

QStringList PortChoice::ports(const SubcommandParser& parser, QString* error)
{
    *error = usageProblem(parser);
    if (!error->isEmpty())
        return {};
    const QStringList given = parser.values(QStringLiteral("port"));
    QStringList chosen;
    if (parser.isSet(matchOption))
        chosen = matching(parser.value(matchOption));
    else if (given.isEmpty())
        chosen = QStringList { parser.port() };
    else
        chosen = given;
    // An empty name means no port, so a parser without one yields an empty list and no error.
    chosen.removeAll(QString());
    *error = sameDevice(chosen);
    return error->isEmpty() ? chosen : QStringList();
}

QString PortChoice::usageProblem(const SubcommandParser& parser)
{
    QStringList given = parser.values(QStringLiteral("port"));
    // Tested before empty names are dropped, so even an empty --port conflicts with --match.
    if (parser.isSet(matchOption) && !given.isEmpty())
        return QStringLiteral("give either --port or --match, not both.");
    given.removeAll(QString());
    return sameDevice(given);
}

QString PortChoice::sameDevice(const QStringList& ports)
{
    QStringList devices;
    for (const QString& port : ports) {
        const QString device = PortIdentity::device(port);
        // devices runs parallel to ports, as the first duplicate returns: if the third port is the
        // first one's device, earlier is 0 and ports.at(0) names it.
        const int earlier = devices.indexOf(device);
        if (earlier >= 0)
            return QStringLiteral("%1 and %2 are the same port; each module once.").arg(ports.at(earlier), port);
        devices.append(device);
    }
    return QString();
}

QStringList PortChoice::matching(const QString& text)
{
    return PortIdentity::matching(text);
}
