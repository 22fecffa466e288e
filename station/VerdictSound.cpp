/*
 * Synthesises two short sounds, writes them as WAV files to a temporary folder and plays one per
 * verdict. The constructor does all the preparing: tone lists become samples, samples get a
 * header, and load() turns each file into an effect. If any of that fails the effect stays null,
 * and play() then does nothing.
 */
#include "VerdictSound.h"

#include <QFile>
#include <QGuiApplication>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>
#include <QtMath>

namespace {
constexpr int sampleRate = 22050;
constexpr double volume = 0.6;

struct Tone {
    double hertz; // 0 for a pause
    int ms;
    bool square; // a buzz rather than a clean tone
};

void appendLittleEndian32(QByteArray* bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes->append(raw, 4);
}

void appendLittleEndian16(QByteArray* bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes->append(raw, 2);
}

QByteArray samples(const QList<Tone>& tones)
{
    QByteArray pcm;
    for (const Tone& tone : tones) {
        // A tone of 110 ms has 2425 samples. Its fade is the smaller of a quarter of that, 606,
        // and 110 samples, about 5 ms.
        const int count = sampleRate * tone.ms / 1000;
        // A short fade at each end, so that no tone clicks.
        const int fade = qMin(count / 4, sampleRate / 200);
        for (int k = 0; k < count; ++k) {
            double value = 0;
            if (tone.hertz > 0) {
                const double wave = qSin(2 * M_PI * tone.hertz * k / sampleRate);
                value = tone.square ? (wave >= 0 ? 0.5 : -0.5) : wave;
                // Distance to the nearer end: 0 at the first and last sample, which are therefore
                // silent.
                const int edge = qMin(k, count - 1 - k);
                if (edge < fade)
                    value *= double(edge) / fade;
            }
            // The volume keeps the peak near 19660, well inside 16 bits.
            appendLittleEndian16(&pcm, quint16(qint16(value * volume * 32767)));
        }
    }
    return pcm;
}

QByteArray wave(const QList<Tone>& tones)
{
    const QByteArray pcm = samples(tones);
    QByteArray file("RIFF");
    // The size of all that follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
    // the data chunk's header, then the samples.
    appendLittleEndian32(&file, quint32(36 + pcm.size()));
    file.append("WAVEfmt ");
    appendLittleEndian32(&file, 16);
    appendLittleEndian16(&file, 1); // PCM
    appendLittleEndian16(&file, 1); // mono
    appendLittleEndian32(&file, sampleRate);
    // Bytes per second, at 2 bytes per sample; the next two fields are the bytes per sample frame
    // and the bits per sample.
    appendLittleEndian32(&file, sampleRate * 2);
    appendLittleEndian16(&file, 2);
    appendLittleEndian16(&file, 16);
    file.append("data");
    appendLittleEndian32(&file, quint32(pcm.size()));
    return file + pcm;
}

bool platformIsAudible()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
} // namespace

VerdictSound::VerdictSound(QObject* parent)
    : QObject(parent)
    , m_audible(platformIsAudible())
{
    if (!m_audible || !m_folder.isValid())
        return;
    m_pass = load(QStringLiteral("pass.wav"), passSound());
    m_fail = load(QStringLiteral("fail.wav"), failSound());
}

// Defined here, where QSoundEffect is a complete type, as the unique pointers need it to delete.
// The effects go before the folder that holds their files, being declared after it.
VerdictSound::~VerdictSound() = default;

QByteArray VerdictSound::passSound()
{
    return wave({ { 880, 110, false }, { 0, 30, false }, { 1320, 180, false } });
}

QByteArray VerdictSound::failSound()
{
    return wave({ { 220, 160, true }, { 0, 70, false }, { 220, 160, true }, { 0, 70, false }, { 220, 160, true } });
}

std::unique_ptr<QSoundEffect> VerdictSound::load(const QString& name, const QByteArray& wave)
{
    QFile file(m_folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(wave) != wave.size())
        return nullptr;
    // Closing flushes the data to disk before the effect reads the file.
    file.close();
    auto effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(file.fileName()));
    return effect;
}

void VerdictSound::play(bool passed)
{
    QSoundEffect* effect = passed ? m_pass.get() : m_fail.get();
    // Without a sound server each try would only complain on the standard error.
    if (!m_audible || !effect || effect->status() == QSoundEffect::Error)
        return;
    // Counts only the sounds handed on for playing, not the calls that returned early.
    ++m_plays;
    effect->play();
}
