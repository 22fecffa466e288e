#include "PortChoice.h"

#include "PortDoctor.h"
#include "SubcommandParser.h"

#include <QFileInfo>
#include <QSerialPortInfo>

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
        const QString device = deviceOf(port);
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
    QStringList names;
    if (text.isEmpty())
        return names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        for (const QString& field : { port.portName(), port.description(), port.serialNumber() }) {
            if (field.contains(text, Qt::CaseInsensitive)) {
                names.append(port.portName());
                break;
            }
        }
    }
    return names;
}

QString PortChoice::deviceOf(const QString& port)
{
    const QString path = PortDoctor::devicePath(port);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}
