#ifndef UNITPROBE_H
#define UNITPROBE_H

#include "TALU_Configurator.h"

#include <QObject>
#include <QString>

class QThread;

// Asks a port whether a TQN Pro is there: its firmware version request, and when that
// goes unanswered, its bootloader's hardware-type request on a thread of its own. Driven
// by the event loop of the owning thread, which it never blocks for longer than the end
// of a finished exchange.
class UnitProbe : public QObject {
    Q_OBJECT

public:
    enum class Answer { None, Module, Bootloader };

    explicit UnitProbe(const QString& port);
    ~UnitProbe() override; // waits for a bootloader check still on the line (at most the link's 2 s)

    void start();
    bool isRunning() const { return m_running; }
    QString firmwareVersion() const { return m_firmwareVersion; } // when the module answered
    QString variant() const { return m_variant; } // when its bootloader answered

signals:
    void finished(UnitProbe::Answer answer);

private:
    void moduleAnswered();
    void moduleSilent();
    void bootloaderChecked(bool answered, const QString& variant);
    void finish(Answer answer);

    const QString m_port;
    TALU_Configurator m_configurator;
    QThread* m_thread = nullptr;
    QString m_firmwareVersion;
    QString m_variant;
    bool m_running = false;
};

#endif // UNITPROBE_H
