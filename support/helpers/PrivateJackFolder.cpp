#include "helpers/PrivateJackFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace
{
    bool writeFile (const char* path, const std::string& text)
    {
        const int fd = ::open (path, O_WRONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
        ::close (fd);
        return written;
    }

    /** A user namespace in which this user is root, for a user who may not make mount
        namespaces otherwise. Real-time scheduling is then the user's own, as outside.
    */
    bool enterUserNamespace()
    {
        const auto uid = ::getuid();
        const auto gid = ::getgid();

        if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;

        return writeFile ("/proc/self/setgroups", "deny")
            && writeFile ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1")
            && writeFile ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1");
    }

    bool mountPrivateShm()
    {
        // Private, so the mount below stays in this process and its children.
        return ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount ("lintoro-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
    }
}

std::string PrivateJackFolder::enter()
{
    // A plain mount namespace first: root keeps its real-time scheduling in it, which a
    // user namespace would take away.
    if (::unshare (CLONE_NEWNS) != 0 && ! enterUserNamespace())
        return std::string ("no mount namespace could be made: ") + std::strerror (errno);

    if (! mountPrivateShm())
        return std::string ("no private /dev/shm could be mounted: ") + std::strerror (errno);

    return {};
}
