/*
 * Without a callback, the signal quits the application's event loop.
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>

QuitOnSignal::QuitOnSignal()
    : QuitOnSignal(&QCoreApplication::quit)
{ }
