/*
 * Checks the RC4 cipher against known ciphertexts and against the rules its callers can build on.
 * The order of calls is fixed: initializeStream() sets up the table, scheduleKey() mixes in a key
 * and may be called again for a further one, and applyCipher() then handles one byte at a time.
 * Table and indices live in the object and change with each byte, so both directions need a cipher
 * prepared in the same way.
 */
#include "Rc4Cipher.h"

#include <QtTest>
#include <cstring>

class TestRc4Cipher : public QObject {
    Q_OBJECT

private slots:
    void publishedVectors_data();
    void publishedVectors();
    void identityTableWithoutKey();
    void emptyKeyLeavesTableAndResetsIndices();
    void secondPassCompoundsAndDependsOnOrder();
    void onlyFirst256KeyBytesCount();
    void roundTrip();
};

namespace {
// The keys are scheduled in list order, each on the table the one before left. An empty list
// leaves the table as initializeStream() made it.
Rc4Cipher preparedCipher(const QList<QByteArray>& keys)
{
    Rc4Cipher cipher {};
    cipher.initializeStream();
    for (const QByteArray& key : keys)
        cipher.scheduleKey(key);
    return cipher;
}

// Takes the cipher by reference: a second call goes on in the keystream where the first stopped
// and does not start again.
QByteArray run(Rc4Cipher& cipher, const QByteArray& data)
{
    QByteArray out;
    for (const char byte : data)
        out.append(char(cipher.applyCipher(static_cast<unsigned char>(byte))));
    return out;
}

// Compares S only; a difference in i or j goes unnoticed, so the tests check those two on their
// own.
bool sameTable(const Rc4Cipher& a, const Rc4Cipher& b)
{
    return std::memcmp(a.S, b.S, sizeof a.S) == 0;
}
} // namespace

void TestRc4Cipher::publishedVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::newRow("Key/Plaintext") << QByteArray("Key") << QByteArray("Plaintext")
                                   << QByteArray::fromHex("BBF316E8D940AF0AD3");
    QTest::newRow("Wiki/pedia") << QByteArray("Wiki") << QByteArray("pedia") << QByteArray::fromHex("1021BF0420");
    QTest::newRow("Secret/Attack at dawn")
        << QByteArray("Secret") << QByteArray("Attack at dawn") << QByteArray::fromHex("459448701A190F4FA514250A38D4");
    // Keystream vectors: zero plaintext yields the keystream itself.
    QTest::newRow("40-bit key 0102030405") << QByteArray::fromHex("0102030405") << QByteArray(16, '\0')
                                           << QByteArray::fromHex("b2396305f03dc027ccc3524a0a1118a8");
    QTest::newRow("64-bit key 0102030405060708") << QByteArray::fromHex("0102030405060708") << QByteArray(16, '\0')
                                                 << QByteArray::fromHex("97ab8a1bf0afb96132f2f67258da15a8");
}

void TestRc4Cipher::publishedVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, ciphertext);
    Rc4Cipher cipher = preparedCipher({ key });
    // Compared as hexadecimal, so that a failure prints readable text instead of raw bytes.
    QCOMPARE(run(cipher, plaintext).toHex(), ciphertext.toHex());
}

void TestRc4Cipher::identityTableWithoutKey()
{
    Rc4Cipher cipher = preparedCipher({});
    for (int k = 0; k < 256; ++k)
        QCOMPARE(int(cipher.S[k]), k);
    // Worked by hand over the identity table: i=1,j=1 -> S[2]; i=2,j=3 -> S[5].
    QCOMPARE(run(cipher, QByteArray(2, '\0')).toHex(), QByteArray("0205"));
}

void TestRc4Cipher::emptyKeyLeavesTableAndResetsIndices()
{
    Rc4Cipher cipher = preparedCipher({ "some key" });
    run(cipher, QByteArray(10, 'x')); // moves i and j away from 0
    // The copy is taken after the ten bytes, because these have changed the table as well as the
    // indices.
    const Rc4Cipher before = cipher;
    cipher.scheduleKey(QByteArray());
    QVERIFY(sameTable(cipher, before));
    QCOMPARE(int(cipher.i), 0);
    QCOMPARE(int(cipher.j), 0);
}

void TestRc4Cipher::secondPassCompoundsAndDependsOnOrder()
{
    const QByteArray a = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray b = QByteArray::fromHex("012345");
    const Rc4Cipher ab = preparedCipher({ a, b });
    const Rc4Cipher ba = preparedCipher({ b, a });
    // One pass over the joined 19 bytes is not the same as a pass for each key, so the two keys
    // cannot be merged into one.
    const Rc4Cipher concatenated = preparedCipher({ a + b });
    const Rc4Cipher onlyA = preparedCipher({ a });
    QVERIFY(!sameTable(ab, ba));
    QVERIFY(!sameTable(ab, concatenated));
    QVERIFY(!sameTable(ab, onlyA));

    // The second pass starts from the first pass's table: redoing it by hand on a copy agrees.
    Rc4Cipher manual = onlyA;
    // Starts at 0 for this pass and, as an unsigned char, wraps modulo 256.
    unsigned char j = 0;
    for (int k = 0; k < 256; ++k) {
        // The three bytes of b repeat over the 256 steps: steps 0 and 3 add 0x01, step 4 adds
        // 0x23.
        j = static_cast<unsigned char>(j + manual.S[k] + static_cast<unsigned char>(b.at(k % b.size())));
        std::swap(manual.S[k], manual.S[j]);
    }
    QVERIFY(sameTable(ab, manual));
    QCOMPARE(int(ab.i), 0);
    QCOMPARE(int(ab.j), 0);
}

void TestRc4Cipher::onlyFirst256KeyBytesCount()
{
    QByteArray longKey;
    // Scheduling takes 256 steps and uses key byte k at step k, so bytes 256 to 299 are never
    // reached.
    for (int k = 0; k < 300; ++k)
        longKey.append(char((k * 7 + 3) & 0xFF));
    Rc4Cipher full = preparedCipher({ longKey });
    Rc4Cipher truncated = preparedCipher({ longKey.left(256) });
    QVERIFY(sameTable(full, truncated));
    QCOMPARE(run(full, QByteArray(64, '\0')), run(truncated, QByteArray(64, '\0')));
}

void TestRc4Cipher::roundTrip()
{
    QByteArray plaintext;
    // The term k / 7 keeps the data from repeating every 256 bytes, as k * 131 alone would.
    for (int k = 0; k < 4096; ++k)
        plaintext.append(char((k * 131 + k / 7) & 0xFF));
    const QList<QByteArray> keys { QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
        QByteArray::fromHex("001000") };
    // Two ciphers are needed: after encrypting, the first has moved 4096 bytes on, and its
    // keystream would no longer fit the start of the ciphertext.
    Rc4Cipher encrypt = preparedCipher(keys);
    Rc4Cipher decrypt = preparedCipher(keys);
    const QByteArray ciphertext = run(encrypt, plaintext);
    QVERIFY(ciphertext != plaintext);
    QCOMPARE(run(decrypt, ciphertext), plaintext);
}

// Nothing here needs an event loop or an application object.
QTEST_APPLESS_MAIN(TestRc4Cipher)
#include "tst_rc4cipher.moc"
