/*
 * Turns the preflight's findings about a firmware file into sentences. updateRefusal() runs the
 * preflight and, for a refused file, takes the first text that applies: the file's own problems,
 * then a name that fits no variant, then the verdict's message.
 */
#include "FileProblems.h"

#include "UpdateStatusMessage.h"

QStringList FileProblems::of(const FirmwarePreflight::fileFindings_s& file)
{
    // A missing file gets this one sentence, since the other findings would only repeat it.
    if (!file.exists)
        return { QStringLiteral("The file does not exist.") };
    QStringList problems;
    if (!file.suffixAccepted)
        problems.append(QStringLiteral("The suffix is not \"enc\"."));
    if (!file.wholeWords)
        problems.append(QStringLiteral("The size is not a multiple of 4."));
    // Four findings share one sentence, so an empty file and one over the limit read alike.
    if (!(file.regularFile && file.withinLimit && file.opens && file.notEmpty))
        problems.append(QStringLiteral("The file cannot be read or is empty."));
    return problems;
}

QString FileProblems::nameRulesOutEveryVariant()
{
    return QStringLiteral("The file name rules out every variant.");
}

QString FileProblems::updateRefusal(const QString& file, int* code)
{
    // Worded as inspect words it, after the code's own text; a missing key as the single-port update says it.
    const FirmwarePreflight::findings_s findings = FirmwarePreflight::examine(file);
    // The code is set for a usable file too, before the empty text is returned.
    const FirmwarePreflight::Verdict verdict = FirmwarePreflight::verdict(findings);
    *code = verdict.code;
    if (verdict.ready())
        return QString();
    const QString codeText = UpdateStatusMessage::forCode(verdict.code).text + QLatin1Char(' ');
    const QStringList problems = of(findings.file);
    if (!problems.isEmpty())
        return codeText + problems.join(QLatin1Char(' '));
    if (findings.allowedNames().isEmpty())
        return codeText + nameRulesOutEveryVariant();
    return verdict.message;
}
