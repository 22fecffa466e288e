#include "FileProblems.h"

QStringList FileProblems::of(const FirmwarePreflight::fileFindings_s& file)
{
    if (!file.exists)
        return { QStringLiteral("The file does not exist.") };
    QStringList problems;
    if (!file.suffixAccepted)
        problems.append(QStringLiteral("The suffix is not \"enc\"."));
    if (!file.wholeWords)
        problems.append(QStringLiteral("The size is not a multiple of 4."));
    if (!(file.regularFile && file.withinLimit && file.opens && file.notEmpty))
        problems.append(QStringLiteral("The file cannot be read or is empty."));
    return problems;
}

QString FileProblems::nameRulesOutEveryVariant()
{
    return QStringLiteral("The file name rules out every variant.");
}
