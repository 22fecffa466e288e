#ifndef TESTIMAGE_H
#define TESTIMAGE_H

#include <QByteArray>

// Firmware files made the way the vendor makes them: the image encrypted with RC4
// under the variant key, then a second key pass over the image length.
class TestImage {
public:
    static QByteArray image(int size);
    static QByteArray encrypt(const QByteArray& image, const QByteArray& hexKey);
};

#endif // TESTIMAGE_H
