#ifndef PORTCHOICE_H
#define PORTCHOICE_H

#include <QString>
#include <QStringList>

class SubcommandParser;

// The modules a production-line command acts on: --port given once or more, or --match
// TEXT for every listed port whose name, description or serial number contains TEXT.
// There is no "every port": a command meant for the module must not reach other devices.
class PortChoice {
public:
    static const QString matchOption;

    // Adds --match; the parser's own --port may be given several times.
    static void addMatchOption(SubcommandParser& parser);
    // More than one --port, or --match.
    static bool wantsSeveral(const SubcommandParser& parser);
    // The chosen ports, in the order given. On a usage error (--port with --match, a port
    // named twice) the list is empty and error says why; empty without error: no port.
    static QStringList ports(const SubcommandParser& parser, QString* error);
    // The usage errors among the options alone (--port with --match, a port named twice),
    // without listing the ports; empty when there is none.
    static QString usageProblem(const SubcommandParser& parser);
    // The listed ports that match text, ignoring case.
    static QStringList matching(const QString& text);

private:
    // "A and B are the same port; ..." for the first two of ports that are one device; empty when none are.
    static QString sameDevice(const QStringList& ports);
};

#endif // PORTCHOICE_H
