/*
 * Runs an RC4 keystream: initializeStream, then scheduleKey, then applyCipher once per byte, where
 * the XOR makes encrypting and decrypting the same operation from the same starting state.
 */
#include "Rc4Cipher.h"

#include <utility>

void Rc4Cipher::initializeStream()
{
    for (int k = 0; k < 256; ++k)
        S[k] = static_cast<unsigned char>(k);
    i = 0;
    j = 0;
}

void Rc4Cipher::scheduleKey(QByteArray key)
{
    const int length = key.size();
    // An empty key would make k % length divide by zero; the table then stays unchanged.
    if (length > 0) {
        for (int k = 0; k < 256; ++k) {
            j = static_cast<unsigned char>(j + S[k] + static_cast<unsigned char>(key.at(k % length)));
            std::swap(S[k], S[j]);
        }
    }
    i = 0;
    j = 0;
}

unsigned char Rc4Cipher::applyCipher(unsigned char byte)
{
    i = static_cast<unsigned char>(i + 1);
    j = static_cast<unsigned char>(j + S[i]);
    std::swap(S[i], S[j]);
    return static_cast<unsigned char>(byte ^ S[static_cast<unsigned char>(S[i] + S[j])]);
}
