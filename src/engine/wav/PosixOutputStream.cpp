#include "wav/PosixOutputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Opens `path` for writing; `created` tells whether this call made the file.
    // Trying an exclusive create first makes that answer race-free.
    int openForWriting (const char* path, bool& created)
    {
        created = false;
        int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            created = true;
            return fd;
        }

        if (errno != EEXIST)
            return fd;

        fd = ::open (path, O_WRONLY | O_CLOEXEC);

        // A symbolic link to nothing (or a file removed in between): create what it names.
        // Whether that made a new file cannot be told, so it is never removed again.
        if (fd < 0 && errno == ENOENT)
            fd = ::open (path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

        return fd;
    }
}

//==============================================================================
PosixOutputStream::Opened PosixOutputStream::openForReplacing (const juce::File& fileToOpen)
{
    Opened result;
    bool createdFile = false;
    const int fd = openForWriting (fileToOpen.getFullPathName().toRawUTF8(), createdFile);

    if (fd < 0)
    {
        result.error = describeError (errno);
        return result;
    }

    // An existing file's old content goes. An empty one is left alone: truncating it anyway
    // makes some file systems flush the whole new file to disk when it is closed.
    struct stat info {};

    if (::fstat (fd, &info) != 0 || (info.st_size > 0 && ::ftruncate (fd, 0) != 0))
    {
        result.error = describeError (errno);
        ::close (fd);
        return result;
    }

    result.stream.reset (new PosixOutputStream (fd, true, createdFile));
    return result;
}

PosixOutputStream::PosixOutputStream (int descriptor, bool takeOwnership)
    : PosixOutputStream (descriptor, takeOwnership, false)
{
}

PosixOutputStream::PosixOutputStream (int descriptor, bool takeOwnership, bool createdFile)
    : fd (descriptor), ownsDescriptor (takeOwnership), created (createdFile)
{
    const auto current = ::lseek (fd, 0, SEEK_CUR);
    seekable = current >= 0;
    position = seekable ? (juce::int64) current : 0;
}

PosixOutputStream::~PosixOutputStream()
{
    if (ownsDescriptor && fd >= 0)
        ::close (fd);
}

//==============================================================================
bool PosixOutputStream::write (const void* data, size_t numBytes)
{
    return writeAll (data, numBytes, [this] (const char* bytes, size_t count)
    {
        const auto written = ::write (fd, bytes, count);

        if (written > 0)
            position += written;

        return written;
    });
}

bool PosixOutputStream::setPosition (juce::int64 newPosition)
{
    if (! seekable)
        return fail (ESPIPE);

    if (newPosition == position)
        return true;

    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return fail (errno);

    position = newPosition;
    return true;
}

bool PosixOutputStream::writeAt (juce::int64 offset, const void* data, size_t numBytes)
{
    return writeAll (data, numBytes, [this, &offset] (const char* bytes, size_t count)
    {
        const auto written = ::pwrite (fd, bytes, count, (off_t) offset);

        if (written > 0)
            offset += written;

        return written;
    });
}

template <typename WriteSome>
bool PosixOutputStream::writeAll (const void* data, size_t numBytes, WriteSome&& writeSome)
{
    auto* next = static_cast<const char*> (data);

    auto shouldStop = [this] { return stopRequested != nullptr && stopRequested(); };

    while (numBytes > 0)
    {
        if (shouldStop())
            return fail (EINTR);

        const auto written = writeSome (next, numBytes);

        if (written < 0)
        {
            if (errno == EINTR && ! shouldStop())
                continue;

            return fail (errno);
        }

        if (written == 0)
            return fail (EIO); // no progress and no reason: never loop on it

        next += written;
        numBytes -= (size_t) written;
    }

    return true;
}

bool PosixOutputStream::truncateTo (juce::int64 length)
{
    while (::ftruncate (fd, (off_t) length) != 0)
        if (errno != EINTR)
            return fail (errno);

    return true;
}

bool PosixOutputStream::preallocate (juce::int64 totalBytes)
{
   #if JUCE_LINUX
    // Never posix_fallocate: where the file system cannot reserve, it writes zeros instead.
    return totalBytes > 0 && ::fallocate (fd, FALLOC_FL_KEEP_SIZE, 0, (off_t) totalBytes) == 0;
   #else
    juce::ignoreUnused (totalBytes);
    return false;
   #endif
}

//==============================================================================
juce::String PosixOutputStream::getLastErrorText() const
{
    return describeError (lastError);
}

juce::String PosixOutputStream::describeError (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

bool PosixOutputStream::fail (int errorNumber) noexcept
{
    lastError = errorNumber;
    return false;
}
