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
    const QStringList given = parser.values(QStringLiteral("port"));
    if (parser.isSet(matchOption) && !given.isEmpty()) {
        *error = QStringLiteral("give either --port or --match, not both.");
        return {};
    }
    QStringList chosen;
    if (parser.isSet(matchOption))
        chosen = matching(parser.value(matchOption));
    else if (given.isEmpty())
        chosen = QStringList { parser.port() };
    else
        chosen = given;
    chosen.removeAll(QString());
    QStringList devices;
    for (const QString& port : qAsConst(chosen)) {
        const QString device = PortIdentity::device(port);
        const int earlier = devices.indexOf(device);
        if (earlier >= 0) {
            *error = QStringLiteral("%1 and %2 are the same port; each module once.").arg(chosen.at(earlier), port);
            return {};
        }
        devices.append(device);
    }
    return chosen;
}

QStringList PortChoice::matching(const QString& text)
{
    return PortIdentity::matching(text);
}
