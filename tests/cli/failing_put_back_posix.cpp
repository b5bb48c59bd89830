// Loaded into admindb with LD_PRELOAD by a test: the safety copy that a write in place keeps
// ("admindb.previous-...") cannot be opened for reading, so a failed write cannot put the old
// content back from it, as when the disk fails under it.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

bool Refused(const char* path, int flags)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return (flags & O_ACCMODE) == O_RDONLY && std::strncmp(name, "admindb.previous-", 17) == 0;
}

mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Real> Real Next(const char* name)
{
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    if (Refused(path, flags)) {
        errno = EIO;
        return -1;
    }
    return real(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    if (Refused(path, flags)) {
        errno = EIO;
        return -1;
    }
    return real(dir, path, flags, mode);
}
