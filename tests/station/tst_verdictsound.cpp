#include "VerdictSound.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>

// The verdicts' sounds as an operator would hear them, read back from their WAV bytes: each is
// heard (not silent), short, never clipped, and PASS and FAIL differ in pitch and in pattern.
namespace {
constexpr int sampleRate = 22050;
constexpr int fullScale = 32767;
constexpr int quietLevel = fullScale / 100; // below this a sample is silence
constexpr int gapMs = 20; // silence this long parts two tones

struct Wave {
    QString problem; // empty when the file is a 16-bit mono PCM WAV at the sample rate
    QVector<int> samples;
};

struct Burst {
    int first = 0; // sample
    int count = 0;
    double hertz = 0; // from its zero crossings
};

quint16 read16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 read32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

Wave parse(const QByteArray& bytes)
{
    Wave wave;
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt ")
        wave.problem = QStringLiteral("not a WAV file");
    else if (read32(bytes, 4) != quint32(bytes.size() - 8))
        wave.problem = QStringLiteral("RIFF size %1 for %2 bytes").arg(read32(bytes, 4)).arg(bytes.size());
    else if (read16(bytes, 20) != 1 || read16(bytes, 22) != 1 || read16(bytes, 34) != 16)
        wave.problem = QStringLiteral("not 16-bit mono PCM");
    else if (read32(bytes, 24) != quint32(sampleRate) || read32(bytes, 28) != quint32(2 * sampleRate))
        wave.problem = QStringLiteral("sample rate %1").arg(read32(bytes, 24));
    else if (bytes.mid(36, 4) != "data" || read32(bytes, 40) != quint32(bytes.size() - 44))
        wave.problem = QStringLiteral("data chunk of %1 bytes").arg(read32(bytes, 40));
    if (!wave.problem.isEmpty())
        return wave;
    for (int at = 44; at + 1 < bytes.size(); at += 2)
        wave.samples.append(qint16(read16(bytes, at)));
    return wave;
}

// The tones, parted where the sound is quiet for gapMs or more.
QVector<Burst> bursts(const QVector<int>& samples)
{
    const int gap = sampleRate * gapMs / 1000;
    QVector<Burst> found;
    int quiet = gap;
    for (int k = 0; k < samples.size(); ++k) {
        if (std::abs(samples.at(k)) < quietLevel) {
            ++quiet;
            continue;
        }
        if (quiet >= gap)
            found.append({ k, 0, 0 });
        quiet = 0;
        found.last().count = k - found.last().first + 1;
    }
    for (Burst& burst : found) {
        int crossings = 0;
        for (int k = burst.first + 1; k < burst.first + burst.count; ++k)
            crossings += (samples.at(k - 1) < 0) != (samples.at(k) < 0);
        burst.hertz = crossings * sampleRate / (2.0 * burst.count);
    }
    return found;
}

int peak(const QVector<int>& samples)
{
    int loudest = 0;
    for (const int sample : samples)
        loudest = qMax(loudest, std::abs(sample));
    return loudest;
}

double rms(const QVector<int>& samples)
{
    double sum = 0;
    for (const int sample : samples)
        sum += double(sample) * sample;
    return samples.isEmpty() ? 0 : std::sqrt(sum / samples.size());
}
} // namespace

class VerdictSoundTest : public QObject {
    Q_OBJECT

private slots:
    void eachIsHeardShortAndUnclipped_data();
    void eachIsHeardShortAndUnclipped();
    void passAndFailDifferInPitchAndPattern();
};

void VerdictSoundTest::eachIsHeardShortAndUnclipped_data()
{
    QTest::addColumn<QByteArray>("sound");
    QTest::newRow("PASS") << VerdictSound::passSound();
    QTest::newRow("FAIL") << VerdictSound::failSound();
}

void VerdictSoundTest::eachIsHeardShortAndUnclipped()
{
    QFETCH(QByteArray, sound);
    const Wave wave = parse(sound);
    QVERIFY2(wave.problem.isEmpty(), qPrintable(wave.problem));
    const double seconds = double(wave.samples.size()) / sampleRate;
    QVERIFY2(seconds >= 0.2 && seconds < 1.0, qPrintable(QString::number(seconds)));
    // Heard over a line's noise: loud at its peak and on the whole.
    QVERIFY2(peak(wave.samples) >= fullScale / 4, qPrintable(QString::number(peak(wave.samples))));
    QVERIFY2(rms(wave.samples) >= fullScale / 10.0, qPrintable(QString::number(rms(wave.samples))));
    // Clipped samples sit at full scale; a margin keeps a player's resampling from getting there.
    QVERIFY2(peak(wave.samples) <= fullScale * 9 / 10, qPrintable(QString::number(peak(wave.samples))));
    // Each tone starts and ends softly: no click at its edges.
    for (const Burst& burst : bursts(wave.samples)) {
        QVERIFY(std::abs(wave.samples.at(burst.first)) < fullScale / 20);
        QVERIFY(std::abs(wave.samples.at(burst.first + burst.count - 1)) < fullScale / 20);
    }
}

void VerdictSoundTest::passAndFailDifferInPitchAndPattern()
{
    const QVector<Burst> pass = bursts(parse(VerdictSound::passSound()).samples);
    const QVector<Burst> fail = bursts(parse(VerdictSound::failSound()).samples);
    // PASS: two tones, rising; FAIL: three low ones, at one pitch.
    QCOMPARE(pass.size(), 2);
    QCOMPARE(fail.size(), 3);
    QVERIFY2(pass.at(1).hertz > 1.3 * pass.at(0).hertz,
        qPrintable(QStringLiteral("%1 Hz, then %2 Hz").arg(pass.at(0).hertz).arg(pass.at(1).hertz)));
    for (const Burst& low : fail) {
        QVERIFY2(low.hertz * 2 < pass.at(0).hertz, qPrintable(QStringLiteral("%1 Hz").arg(low.hertz)));
        QVERIFY(qAbs(low.hertz - fail.at(0).hertz) < 0.05 * fail.at(0).hertz);
    }
}

QTEST_GUILESS_MAIN(VerdictSoundTest)
#include "tst_verdictsound.moc"
