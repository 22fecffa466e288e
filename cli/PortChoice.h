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
    // The listed ports that match text, ignoring case.
    static QStringList matching(const QString& text);
};

#endif // PORTCHOICE_H
