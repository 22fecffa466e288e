#ifndef TRANSLATION_H
#define TRANSLATION_H

#include <QLocale>
#include <QString>
#include <QVector>

// The windows' language. The libraries compose their texts in English, for the command line, the
// reports and the logs scripts read; they mark them for translation in the context "Messages",
// and a window turns a text it shows into the user's language here. Nothing is translated until
// a window program installs a translation: tests and tqnctl see English.
class Translation {
public:
    // Installs the translation for the locale, and Qt's own for its dialogs, where there is one.
    // False for a locale without a translation (English among them): the texts stay English.
    static bool install(const QLocale& locale);
    // What a window shows for a text a library composed: its translation, the parts it was
    // composed of (a port, a number, another message) put in again, translated where they are
    // texts of ours; the text itself where there is no translation.
    static QString shown(const QString& english);
    // The same for each line of a text made of several, such as the causes and the path a box
    // gives below its message.
    static QString shownLineByLine(const QString& english);

    // A text of a catalogue (.ts) that the sources still hold.
    struct Entry {
        QString context;
        QString source;
        QString translation;
        bool unfinished = false;
    };
    // Its current texts, in order; none where the file cannot be read.
    static QVector<Entry> catalogue(const QString& tsPath);
};

#endif // TRANSLATION_H
