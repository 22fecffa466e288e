#include "SecretMemory.h"
#include "TestPlatform.h"

#include <QtTest>

#include <cstring>
#include <sys/prctl.h>

// The sanitizers keep an allocator of their own: watching what the C library's frees is for
// plain builds only.
#if defined(__SANITIZE_ADDRESS__)
#define WATCHES_FREES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WATCHES_FREES 0
#endif
#endif
#ifndef WATCHES_FREES
#define WATCHES_FREES 1
#endif

namespace {
const QByteArray key = "000102030405060708090A0B0C0D0E0F";

// The bytes of one array as they are when its buffer goes back to the allocator.
const void* watchedBlock = nullptr;
const char* watchedBytes = nullptr;
size_t watchedSize = 0;
QByteArray bytesWhenFreed;

void watchFreeOf(const QByteArray& bytes)
{
    watchedBlock = const_cast<QByteArray&>(bytes).data_ptr();
    watchedBytes = bytes.constData();
    watchedSize = size_t(bytes.size());
    bytesWhenFreed = QByteArray(int(watchedSize), 'x');
}
} // namespace

#if WATCHES_FREES
extern "C" void __libc_free(void* block);

// Every free of the process comes here first; the watched buffer is copied while it is still ours.
extern "C" void free(void* block)
{
    if (block && block == watchedBlock) {
        std::memcpy(bytesWhenFreed.data(), watchedBytes, watchedSize);
        watchedBlock = nullptr;
    }
    __libc_free(block);
}
#endif

// What is left of a key once it is wiped, and what the process lets others see of itself.
class TestSecretMemory : public QObject {
    Q_OBJECT

private slots:
    void wipedKeyIsZeroWhenItsBufferIsFreed();
    void sharedBufferIsLeftToItsOtherOwner();
    void processBecomesNonDumpable();
};

void TestSecretMemory::wipedKeyIsZeroWhenItsBufferIsFreed()
{
    if (!WATCHES_FREES)
        QSKIP("under the sanitizers the frees of the C library cannot be watched");
    QByteArray secret = key;
    secret.detach(); // a buffer of its own, as a key read from a file has
    watchFreeOf(secret);
    SecretMemory::wipe(secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(bytesWhenFreed, QByteArray(key.size(), '\0'));
}

void TestSecretMemory::sharedBufferIsLeftToItsOtherOwner()
{
    QByteArray secret = key;
    secret.detach();
    const QByteArray other = secret;
    SecretMemory::wipe(secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(other, key);
}

// Non-dumpable: no core file holds the keys, and no other process of the user may attach.
void TestSecretMemory::processBecomesNonDumpable()
{
    if (!TQN_POSIX)
        QSKIP("the Qt-only build cannot keep a process out of core dumps");
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1)
        QSKIP("this process was not dumpable from its start: there is no change to see");
    QVERIFY(SecretMemory::keepOutOfCoreDumps());
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

QTEST_GUILESS_MAIN(TestSecretMemory)
#include "tst_secretmemory.moc"
