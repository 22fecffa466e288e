// The open calls of this process, defined here so that they come before the C library's; each
// makes the system call itself. A fortified build would wrap open inline: not in this file.
#undef _FORTIFY_SOURCE

#include "OpenCalls.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
OpenCalls::Hook before;
OpenCalls::Hook after;
thread_local bool inHook = false;

void run(const OpenCalls::Hook& hook, int folder, const char* name, int flags)
{
    if (!hook || inHook)
        return;
    inHook = true;
    hook(folder, name, flags);
    inHook = false;
}

int openThrough(int folder, const char* name, int flags, mode_t mode)
{
    run(before, folder, name, flags);
    const int fd = int(::syscall(SYS_openat, folder, name, flags, mode));
    const int number = errno;
    run(after, folder, name, flags);
    errno = number;
    return fd;
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}
} // namespace

OpenCalls::Around::Around(Hook runBefore, Hook runAfter)
{
    before = std::move(runBefore);
    after = std::move(runAfter);
}

OpenCalls::Around::~Around()
{
    before = nullptr;
    after = nullptr;
}

extern "C" {
int open(const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openThrough(AT_FDCWD, name, flags, mode);
}

int openat(int folder, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openThrough(folder, name, flags, mode);
}

// What a fortified caller calls where no mode is given.
int __open_2(const char* name, int flags)
{
    return openThrough(AT_FDCWD, name, flags, 0);
}

int __openat_2(int folder, const char* name, int flags)
{
    return openThrough(folder, name, flags, 0);
}

// Offsets are 64 bits wide here: the large-file names are the same calls.
int open64(const char* name, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* name, int flags, ...) __attribute__((alias("openat")));
int __open64_2(const char* name, int flags) __attribute__((alias("__open_2")));
int __openat64_2(int folder, const char* name, int flags) __attribute__((alias("__openat_2")));
}
