// Preloaded into a program under test: the system refuses to make the process non-dumpable,
// as a security module or a seccomp filter may; every other prctl goes through as it is.

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <sys/prctl.h>

extern "C" int prctl(int option, ...)
{
    va_list rest;
    va_start(rest, option);
    const unsigned long second = va_arg(rest, unsigned long);
    const unsigned long third = va_arg(rest, unsigned long);
    const unsigned long fourth = va_arg(rest, unsigned long);
    const unsigned long fifth = va_arg(rest, unsigned long);
    va_end(rest);
    if (option == PR_SET_DUMPABLE) {
        errno = EPERM;
        return -1;
    }
    using Prctl = int (*)(int, ...);
    void* symbol = dlsym(RTLD_NEXT, "prctl");
    if (!symbol) {
        errno = ENOSYS;
        return -1;
    }
    Prctl next = nullptr;
    std::memcpy(&next, &symbol, sizeof next);
    return next(option, second, third, fourth, fifth);
}
