#ifndef SUBCOMMANDPARSER_H
#define SUBCOMMANDPARSER_H

#include "CliOutput.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The options of one subcommand: --help and --json always, --port where a module is used.
// A subcommand's parse step fills it from the arguments and checks them; its run step then
// reads the checked values from it.
class SubcommandParser {
public:
    SubcommandParser();

    // command is the subcommand as typed, e.g. "keys set"; it names the program in --help.
    void describe(const QString& command, const QString& description);

    void addPortOption();
    void addOption(const QCommandLineOption& option);
    void addPositional(const QString& name, const QString& description, const QString& syntax = QString());
    // The subcommand's arguments, after the command words. Returns -1 when the command
    // should run, otherwise the exit code to return (0 after --help).
    int parse(const QStringList& arguments, CliOutput& out);
    // parse() for update and inspect, which take exactly one firmware file after the options.
    int parseWithFirmwareFile(const QStringList& arguments, CliOutput& out);
    // The file, once parseWithFirmwareFile has said that the command should run.
    QString firmwareFile() const { return positionals().constFirst(); }

    QString command() const { return m_command; }
    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList values(const QString& name) const { return m_parser.values(name); }
    QStringList positionals() const { return m_parser.positionalArguments(); }
    // The --port value, else the port the window would preselect; empty when there is none.
    QString port() const;
    // Says that there is no port and returns the exit code for it.
    int noPort(CliOutput& out) const;

private:
    QString helpText() const;

    QString m_command;
    QCommandLineParser m_parser;
    const QCommandLineOption m_help;
    const QCommandLineOption m_json;
    const QCommandLineOption m_port;
};

#endif // SUBCOMMANDPARSER_H
