#ifndef DEMOFILES_H
#define DEMOFILES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// A firmware key and a firmware file made under it, for trying an update on the emulated
// module without a real module's files. The demo makes its files here, and so does
// tqn-emulator --write-demo-files.
class DemoFiles {
public:
    static constexpr int firmwareSize = 256 * 1024;

    // 32 hexadecimal digits from the system's random source.
    static QByteArray newKey();
    // Random bytes, size a multiple of 4, starting with a plausible vector table.
    static QByteArray newImage(int size = firmwareSize);
    // The image with its first two words made those of a Cortex-M application at the module's
    // flash address: an initial stack pointer at the top of 128 KiB of RAM and an odd (Thumb)
    // reset handler inside the image. Images shorter than the two words are left as they are.
    static QByteArray withVectorTable(QByteArray image);
    // "<variant>_demo.enc" and "<variant>.key".
    static QString firmwareFileName(const QString& variantName);
    static QString keyFileName(const QString& variantName);

    // Writes image, encrypted under hexKey as the module expects, to path. On failure, error says why.
    static bool writeFirmware(const QString& path, const QByteArray& image, const QByteArray& hexKey, QString* error);
    // A new file, readable and writable by its owner only, holding the key and a newline.
    static bool writeKeyFile(const QString& path, const QByteArray& hexKey, QString* error);
    // A new key file and a firmware file made under that key, for the variant, in folder (made
    // when missing). Existing files are never replaced: a key file of that name may be a real key.
    // written lists the two paths.
    static bool writeDemoFiles(const QString& folder, const QString& variantName, QStringList* written, QString* error);
};

#endif // DEMOFILES_H
