#ifndef VERDICTSOUND_H
#define VERDICTSOUND_H

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

class QSoundEffect;

// A short sound for each verdict, told apart by ear: two rising tones for PASS, three low
// buzzes for FAIL. Made when the station starts, never shipped as files. Silent where no one
// listens: on the offscreen and minimal platforms the tests run on.
class VerdictSound : public QObject {
    Q_OBJECT

public:
    explicit VerdictSound(QObject* parent = nullptr);
    ~VerdictSound() override;

    // False on a platform without a screen, where nothing is ever played.
    bool isAudible() const { return m_audible; }
    void play(bool passed);
    int playCount() const { return m_plays; }

    // The sounds as WAV files: 16-bit mono PCM.
    static QByteArray passSound();
    static QByteArray failSound();

private:
    std::unique_ptr<QSoundEffect> load(const QString& name, const QByteArray& wave);

    const bool m_audible;
    QTemporaryDir m_folder;
    std::unique_ptr<QSoundEffect> m_pass;
    std::unique_ptr<QSoundEffect> m_fail;
    int m_plays = 0;
};

#endif // VERDICTSOUND_H
