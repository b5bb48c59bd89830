// Loaded into admindb with LD_PRELOAD by a test: just before admindb makes a history folder,
// another process makes it, as a second writer that got there first would. admindb's own mkdir
// then finds it there.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern "C" int mkdir(const char* path, mode_t mode)
{
    using Mkdir = int (*)(const char*, mode_t);
    static const Mkdir real = reinterpret_cast<Mkdir>(::dlsym(RTLD_NEXT, "mkdir"));
    constexpr const char* suffix = ".history";
    const std::size_t n = std::strlen(path), k = std::strlen(suffix);
    if (n >= k && std::strcmp(path + n - k, suffix) == 0) {
        const pid_t other = ::fork();
        if (other == 0)
            ::_exit(real(path, 0700) == 0 ? 0 : 1);
        int status = 0;
        if (other > 0)
            ::waitpid(other, &status, 0);
    }
    return real(path, mode);
}
