/*
 * Looks up the constant variant table by row or by hardware identifier; a row outside the table
 * gives an empty name.
 */
#include "KnownVariants.h"

QString KnownVariants::name(int row)
{
    return row >= 0 && row < count ? QString::fromLatin1(rows[row].name) : QString();
}

QStringList KnownVariants::names()
{
    QStringList all;
    for (int row = 0; row < count; ++row)
        all.append(name(row));
    return all;
}

int KnownVariants::rowOf(quint32 id)
{
    for (int row = 0; row < count; ++row) {
        if (rows[row].id == id)
            return row;
    }
    return -1;
}
