/*
 * Both public constructors delegate to the private one, which starts the platform's watch; the
 * callback form then answers arrived() itself.
 */
#include "Interrupt.h"

#include <QCoreApplication>

#include <utility>

Interrupt::Interrupt()
    : Interrupt(Second::Arrives)
{ }

Interrupt::Interrupt(std::function<void()> onFirstSignal)
    : Interrupt(Second::EndsProcess)
{
    connect(this, &Interrupt::arrived, this, [this, action = std::move(onFirstSignal)] {
        // Until the signal is taken, arrived() would be emitted again.
        take();
        action();
    });
}

Interrupt::Interrupt(Second second)
{
    watch(second);
}

Interrupt::~Interrupt()
{
    unwatch();
}

std::function<void()> Interrupt::quitEventLoop()
{
    return &QCoreApplication::quit;
}
