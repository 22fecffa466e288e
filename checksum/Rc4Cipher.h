#ifndef RC4CIPHER_H
#define RC4CIPHER_H

#include <QByteArray>

// RC4 state as a plain value. Create it zero-filled (Rc4Cipher c{};) and call
// initializeStream() first: the zero fill is not a permutation.
struct Rc4Cipher {
    unsigned char i;
    unsigned char j;
    unsigned char S[256];

    void initializeStream();
    // One key-scheduling pass over the current table; repeated calls compound.
    void scheduleKey(QByteArray key);
    unsigned char applyCipher(unsigned char byte);
};

#endif // RC4CIPHER_H
