/*
 * Recovers the source and the arguments of an English text that is already composed, so that it
 * can still be translated. install loads the .qm and turns the placeholder sources of the .ts
 * beside it into patterns. shown looks a text up whole, then tries those patterns in order, and
 * filledIn puts the captured parts into the translation, passing them through shown again. Until
 * install has succeeded, shown returns its input unchanged.
 */
#include "Translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

namespace {
const char messagesContext[] = "Messages";

// A composed text's English source, such as "No TQN Pro answered on %1: ...", and a pattern
// that finds its parts in a text made from it.
struct Composed {
    QString source;
    QRegularExpression pattern;
    // A source "%2 on %1" gives {2, 1}: group 1 captured argument 2.
    QVector<int> argumentNumbers; // of the pattern's groups, in order
    int literalLength = 0;
};

QVector<Composed>& composedTexts()
{
    static QVector<Composed> texts;
    return texts;
}

const QRegularExpression& placeholder()
{
    // Takes up to two digits, so "%12" is argument 12 and not argument 1 followed by a 2.
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2})"));
    return marker;
}

Composed composedFrom(const QString& source)
{
    Composed text { source, {}, {}, 0 };
    QString pattern = QStringLiteral("^");
    int at = 0;
    QRegularExpressionMatchIterator markers = placeholder().globalMatch(source);
    while (markers.hasNext()) {
        const QRegularExpressionMatch marker = markers.next();
        const QString literal = source.mid(at, marker.capturedStart() - at);
        pattern += QRegularExpression::escape(literal) + QStringLiteral("(.*?)");
        text.literalLength += literal.size();
        text.argumentNumbers.append(marker.captured(1).toInt());
        at = marker.capturedEnd();
    }
    // Anchored at both ends, so the lazy groups must stretch over the whole text. The source "%1:
    // %2" ends with a literalLength of 2.
    pattern += QRegularExpression::escape(source.mid(at)) + QLatin1Char('$');
    text.literalLength += source.size() - at;
    text.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
    return text;
}

// The sources with placeholders in the context of the library texts, read from the .ts file
// beside the .qm loaded: the one list of them, kept up to date by lupdate.
QVector<Composed> readComposedTexts(const QString& tsPath)
{
    QVector<Composed> texts;
    for (const Translation::Entry& entry : Translation::catalogue(tsPath)) {
        if (entry.context == QLatin1String(messagesContext) && entry.source.contains(placeholder()))
            texts.append(composedFrom(entry.source));
    }
    // The most particular first: "%1: %2" must not take a text a longer source also matches.
    std::stable_sort(texts.begin(), texts.end(),
        [](const Composed& a, const Composed& b) { return a.literalLength > b.literalLength; });
    // A source such as "%1%2" would match any text. Dropping it also keeps every captured part
    // shorter than the text it came from, which ends the recursion between shown and filledIn.
    texts.erase(std::remove_if(texts.begin(), texts.end(), [](const Composed& t) { return t.literalLength == 0; }),
        texts.end());
    return texts;
}

// Follows the placeholders of the translation, which may stand in another order than the source's.
// Inserted parts are not scanned again, so a "%1" inside an argument stays as it is.
QString filledIn(const QString& translated, const QRegularExpressionMatch& match, const Composed& text)
{
    QString result;
    int at = 0;
    QRegularExpressionMatchIterator markers = placeholder().globalMatch(translated);
    while (markers.hasNext()) {
        const QRegularExpressionMatch marker = markers.next();
        result += translated.mid(at, marker.capturedStart() - at);
        // A number the source lacks gives index -1, hence group 0, and its marker stays in the
        // text. With {2, 1}, "%1" is at index 1 and takes group 2.
        const int group = text.argumentNumbers.indexOf(marker.captured(1).toInt()) + 1;
        result += group > 0 ? Translation::shown(match.captured(group)) : marker.captured();
        at = marker.capturedEnd();
    }
    return result + translated.mid(at);
}

bool installed = false;
} // namespace

QVector<Translation::Entry> Translation::catalogue(const QString& tsPath)
{
    QVector<Entry> entries;
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader reader(&file);
    // Reused for the whole file: a context's name comes once, before its messages, and carries
    // over to each of them.
    Entry entry;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("name")) {
            entry.context = reader.readElementText();
        } else if (reader.name() == QLatin1String("source")) {
            entry.source = reader.readElementText();
        } else if (reader.name() == QLatin1String("translation")) {
            const QStringRef type = reader.attributes().value(QStringLiteral("type"));
            if (type == QLatin1String("vanished") || type == QLatin1String("obsolete"))
                continue;
            entry.unfinished = type == QLatin1String("unfinished");
            entry.translation = reader.readElementText();
            entries.append(entry);
        }
    }
    return entries;
}

bool Translation::install(const QLocale& locale)
{
    // Resources in a static library are not registered without this, and load would not find them.
    Q_INIT_RESOURCE(translations);
    auto* own = new QTranslator(QCoreApplication::instance());
    if (!own->load(locale, QStringLiteral("tqn"), QStringLiteral("_"), QStringLiteral(":/translations"))) {
        delete own;
        return false;
    }
    QCoreApplication::installTranslator(own);
    // The buttons of Qt's boxes and dialogs, where the system has their translation.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    // load may settle on a less specific file than the locale names, so the path comes from the
    // file it took: tqn_de.qm leads to tqn_de.ts.
    const QFileInfo binary(own->filePath());
    composedTexts()
        = readComposedTexts(binary.path() + QLatin1Char('/') + binary.completeBaseName() + QStringLiteral(".ts"));
    installed = true;
    return true;
}

QString Translation::shownLineByLine(const QString& english)
{
    // A source that itself holds a line break is found only by shown, since each line is looked up
    // alone here.
    QStringList lines = english.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = shown(line);
    return lines.join(QLatin1Char('\n'));
}

QString Translation::shown(const QString& english)
{
    if (!installed || english.isEmpty())
        return english;
    const QByteArray source = english.toUtf8();
    const QString exact = QCoreApplication::translate(messagesContext, source.constData());
    // translate returns its input when it finds nothing, so an equal text goes on to the patterns.
    if (exact != english)
        return exact;
    for (const Composed& text : qAsConst(composedTexts())) {
        const QRegularExpressionMatch match = text.pattern.match(english);
        if (!match.hasMatch())
            continue;
        const QByteArray composedSource = text.source.toUtf8();
        // An untranslated source comes back in English, and its arguments are still translated.
        return filledIn(QCoreApplication::translate(messagesContext, composedSource.constData()), match, text);
    }
    return english;
}
