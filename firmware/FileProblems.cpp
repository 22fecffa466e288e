/*
 * Turns preflight findings into sentences, and for updateRefusal into one text with its code.
 * Broken file rules come first, and the name rule is consulted only when there are none.
 */
#include "FileProblems.h"

#include "UpdateStatusMessage.h"

QStringList FileProblems::of(const FirmwarePreflight::fileFindings_s& file)
{
    if (!file.exists)
        return { QStringLiteral("The file does not exist.") };
    QStringList problems;
    if (!file.suffixAccepted)
        problems.append(QStringLiteral("The suffix is not \"enc\"."));
    if (!file.wholeWords)
        problems.append(QStringLiteral("The size is not a multiple of 4."));
    // At most one of these three is reported, so an oversized file is not also called unreadable;
    // the suffix and size sentences can stand beside it.
    if (!file.withinLimit)
        problems.append(FirmwarePreflight::tooLargeMessage());
    else if (!file.unreadable.isEmpty())
        problems.append(file.unreadable + QLatin1Char('.'));
    else if (!(file.regularFile && file.opens && file.notEmpty))
        problems.append(QStringLiteral("The file cannot be read or is empty."));
    return problems;
}

QString FileProblems::nameRulesOutEveryVariant()
{
    return QStringLiteral("The file name rules out every variant.");
}

QStringList FileProblems::reasons(const FirmwarePreflight::findings_s& findings)
{
    const QStringList problems = of(findings.file);
    if (!problems.isEmpty())
        return problems;
    if (findings.allowedNames().isEmpty())
        return { nameRulesOutEveryVariant() };
    return {};
}

QString FileProblems::updateRefusal(const QString& file, int* code)
{
    // A missing key as the single-port update says it.
    const FirmwarePreflight::findings_s findings = FirmwarePreflight::examine(file);
    const FirmwarePreflight::Verdict verdict = FirmwarePreflight::verdict(findings);
    *code = verdict.code;
    // The caller's code is already set here, so it is valid even when the text is empty.
    if (verdict.ready())
        return QString();
    const QStringList problems = reasons(findings);
    // Not ready, yet neither file nor name is at fault: the verdict's own message gives the cause,
    // such as a missing key.
    if (problems.isEmpty())
        return verdict.message;
    return UpdateStatusMessage::forCode(verdict.code).text + QLatin1Char(' ') + problems.join(QLatin1Char(' '));
}
