/*
 * Opens where one run's WAV goes and later puts it in place. open() sorts the path into three
 * kinds. Stdout, a FIFO or a character device is written in place. A regular file is written into
 * a temporary file in the target's folder: an unnamed O_TMPFILE one where possible, else a hidden
 * named one. Folders, terminals and names already taken without force are refused. commit()
 * renames the temporary file over the target with force, or links it under a name that must not
 * exist without it. discard() and the destructor remove a named temporary file that was never
 * committed. Interruption::setTemporaryFile is kept pointing at the current named temporary file,
 * or at nothing.
 */
#include "OutputFile.h"

#include "CliFailure.h"
#include "Interruption.h"
#include "MessageText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
    constexpr mode_t newFileMode = 0666;   // less the umask, as for any new file
    // This bounds how many random hidden names are tried on EEXIST, both when a named temporary
    // file is created and when an unnamed one is given a name.
    constexpr int temporaryNameAttempts = 100;

    juce::String reasonFor (int errorNumber)
    {
        // strerror's text for the error number is the operating system's reason quoted in
        // messages.
        return juce::String::fromUTF8 (std::strerror (errorNumber));
    }

    juce::String quotedPath (const std::string& path)
    {
        return MessageText::quotedArgument (path);
    }

    [[noreturn]] void failToOpen (const std::string& path, const juce::String& problem)
    {
        throw OutputFile::OpenFailure { quotedPath (path) + " " + problem };
    }

    std::string folderOf (const std::string& path)
    {
        // Examples: "a.wav" gives ".", "/a.wav" gives "/" and "out/a.wav" gives "out". The result
        // is the folder for the temporary file and for statvfs.
        const auto slash = path.rfind ('/');

        if (slash == std::string::npos)
            return ".";

        return slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

    bool isSameFile (const struct stat& a, const struct stat& b) noexcept
    {
        // Device and inode identify a file whatever path reached it.
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    bool isStandardOutput (const struct stat& file) noexcept
    {
        struct stat out {};
        // If stdout is closed or fstat fails, no file counts as stdout.
        return ::fstat (STDOUT_FILENO, &out) == 0 && isSameFile (file, out);
    }

    /** A hidden name beside the target: ".NAME.<16 hex digits>.part", NAME cut to 200 bytes so the
        whole stays under the 255 bytes a file name may have. */
    std::string temporaryNameFor (const std::string& path)
    {
        // The generator is seeded once per process from the tick counter, with the process id in
        // the high bits, so runs started together tend to pick different names. A clash is still
        // caught by O_EXCL or link's EEXIST.
        static juce::Random random (juce::Time::getHighResolutionTicks() ^ ((juce::int64) ::getpid() << 32));

        const auto slash = path.rfind ('/');
        auto name = slash == std::string::npos ? path : path.substr (slash + 1);
        name = name.substr (0, 200);

        // 64 random bits are written in hex and padded to exactly 16 digits. For example,
        // "out/take.wav" becomes "out/.take.wav.<16 hex>.part".
        const auto suffix = juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16).toStdString();
        // The folder keeps its trailing slash, so the hidden name lands beside the target. A bare
        // name stays in the working folder.
        const auto folder = slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
        return folder + "." + name + "." + suffix + ".part";
    }

    /** Reads a descriptor from any position with pread, leaving its write position alone. */
    class DescriptorInputStream  : public juce::InputStream
    {
    public:
        explicit DescriptorInputStream (int descriptorToRead) : descriptor (descriptorToRead)
        {
            struct stat file {};
            // The length is taken once, at construction, and a failed fstat gives an empty stream.
            // Bytes written after construction beyond that length are not seen.
            length = ::fstat (descriptor, &file) == 0 ? (juce::int64) file.st_size : 0;
        }

        juce::int64 getTotalLength() override           { return length; }
        bool isExhausted() override                     { return position >= length; }
        juce::int64 getPosition() override              { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            // The position is clamped to 0..length, and the call always reports success.
            position = juce::jlimit ((juce::int64) 0, length, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            // pread reads at the stream's own position, so the descriptor's offset, where writing
            // goes on, is not moved. A negative maxBytes reads nothing.
            const auto count = ::pread (descriptor, destination, (size_t) juce::jmax (0, maxBytes), (off_t) position);

            // End of file and an error both read as 0 bytes, and the position stays where it was.
            if (count <= 0)
                return 0;

            position += count;
            return (int) count;
        }

    private:
        const int descriptor;
        juce::int64 length = 0;
        juce::int64 position = 0;
    };

    std::string descriptorPath (int descriptor)
    {
        // This is the Linux procfs name of the descriptor's open file. linkAt with
        // AT_SYMLINK_FOLLOW through it reaches even an unnamed file.
        return "/proc/self/fd/" + std::to_string (descriptor);
    }

    /** An unnamed file in `folder`, or -1 with errno set. Only a file that can be
        given a name later (through /proc) is any use.
    */
    int openUnnamed (const std::string& folder)
    {
        // O_TMPFILE makes a file with no name in the folder, which the kernel frees when its last
        // descriptor closes.
        const int descriptor = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, newFileMode);

        if (descriptor < 0)
            return -1;

        // Without /proc the file could never be linked in at commit. It is given up and reported
        // as unsupported, which sends openTemporary to a named file.
        if (::access (descriptorPath (descriptor).c_str(), F_OK) != 0)
        {
            ::close (descriptor);
            errno = EOPNOTSUPP;
            return -1;
        }

        return descriptor;
    }

    // Only these errors lead to a named file instead. Any other, such as a permission error, is
    // reported as it stands.
    bool unnamedFilesUnsupported (int errorNumber) noexcept
    {
        // EISDIR: a kernel older than O_TMPFILE sees only O_DIRECTORY.
        return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == EINVAL || errorNumber == ENOSYS;
    }

    /** A new hidden file beside the target, or -1 with errno set. */
    int openNamed (const std::string& path, std::string& temporaryPath)
    {
        // O_EXCL makes the open fail with EEXIST on a name already taken, so another process's
        // file is never opened. Only that error leads to a new random name.
        for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt)
        {
            temporaryPath = temporaryNameFor (path);
            const int descriptor = ::open (temporaryPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, newFileMode);

            if (descriptor >= 0 || errno != EEXIST)
            {
                // On any other failure the path is emptied, so nothing is unlinked later.
                if (descriptor < 0)
                    temporaryPath.clear();

                return descriptor;
            }
        }

        temporaryPath.clear();
        errno = EEXIST;
        return -1;
    }
}

//==============================================================================
namespace
{
    // This is recorded by protectStandardDescriptors before it fills a closed stdout with
    // /dev/null, because afterwards stdout looks open.
    bool standardOutputWasClosed = false;

    bool isOpen (int descriptor) noexcept
    {
        // F_GETFD fails with EBADF only for a descriptor that is not open. Any other failure
        // counts as open.
        return ::fcntl (descriptor, F_GETFD) >= 0 || errno != EBADF;
    }

    void checkStandardOutputCanTakeTheWav (const std::string& path)
    {
        // A closed stdout now points at /dev/null, so "-" would write the WAV into nothing.
        if (standardOutputWasClosed)
            failToOpen (path, "cannot be written: stdout is closed; allowed: a file, or - with stdout open");

        if (::isatty (STDOUT_FILENO) != 0)
            failToOpen (path, "is stdout, a terminal, where a WAV file would show as noise"
                              "; allowed: a file, or - with stdout piped or redirected (| sox ..., > file.wav)");
    }

    /** A stop signal that came while opening a FIFO waited for its reader. */
    [[noreturn]] void failStoppedWhileOpening (const std::string& path, int signalNumber)
    {
        throw CliFailure { "stopped by " + Interruption::nameOf (signalNumber) + " while waiting for a reader of "
                               + MessageText::quotedArgument (path) + "; nothing was written",
                           ExitStatus::signalBase + signalNumber };
    }

    /** A FIFO or a device, opened to be written in place: nothing there is replaced. */
    int openInPlace (const std::string& path)
    {
        // The open runs inside the block that makes a FIFO's wait interruptible. Its outcome is
        // carried out of the block in these two variables.
        int descriptor = -1, openError = 0;

        {
            // Opening a FIFO waits until something reads it: a stop signal ends the wait.
            Interruption::InterruptibleWrites interruptible;

            // A stop signal requested before the open is answered without waiting for a reader.
            if (const auto signalNumber = Interruption::requestedSignal())
                failStoppedWhileOpening (path, signalNumber);

            descriptor = ::open (path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            // errno is saved at once, before the guard is destroyed at the end of the block.
            openError = errno;
        }

        // EINTR with a requested signal means a stop cut the wait short. EINTR without a signal
        // falls through as an ordinary error.
        if (descriptor < 0 && openError == EINTR && Interruption::requestedSignal() != 0)
            failStoppedWhileOpening (path, Interruption::requestedSignal());

        if (descriptor < 0)
        {
            const auto reason = reasonFor (openError);
            failToOpen (path, "cannot be written: " + reason + "; allowed: a FIFO or device you may write to");
        }

        // A character device can be a terminal. The descriptor is closed before the failure, so it
        // does not outlive the refusal.
        if (::isatty (descriptor) != 0)
        {
            ::close (descriptor);
            failToOpen (path, "is a terminal, where a WAV file would show as noise; allowed: a file, a FIFO, or - with stdout piped");
        }

        return descriptor;
    }

    /** What is at the target's name may be replaced by this run: nothing, or anything with --force. */
    void checkNameMayBeTaken (const std::string& path, bool force, const struct stat* name, int lookupError)
    {
        // The name comes from lstat, so a symbolic link there, even a dangling one, counts as
        // taken.
        if (name != nullptr && ! force)
            failToOpen (path, juce::String (S_ISLNK (name->st_mode) ? "already exists (a symbolic link)" : "already exists")
                              + "; allowed: a new name, or --force to replace it");

        // The lookup error comes from stat, which follows links. ENOENT means nothing is there;
        // any other error, such as EACCES or ENOTDIR, is reported here.
        if (name == nullptr && lookupError != ENOENT)
            failToOpen (path, "cannot be written: " + reasonFor (lookupError) + "; allowed: a file in an existing folder");
    }

    /** The temporary file in the target's folder; `temporaryPath` stays empty for an unnamed one. */
    int openTemporary (const std::string& path, OutputFile::Temporary temporary, std::string& temporaryPath)
    {
        const auto folder = folderOf (path);
        int descriptor = -1;
        int openError = 0;

        // With unnamedWherePossible, a named file is tried only when the unnamed one failed for a
        // reason unnamedFilesUnsupported accepts. With namedOnly, openError stays 0 and the named
        // file is tried directly.
        if (temporary == OutputFile::Temporary::unnamedWherePossible)
        {
            descriptor = openUnnamed (folder);
            openError = descriptor < 0 ? errno : 0;
        }

        if (descriptor < 0 && (temporary == OutputFile::Temporary::namedOnly || unnamedFilesUnsupported (openError)))
        {
            descriptor = openNamed (path, temporaryPath);
            openError = descriptor < 0 ? errno : 0;
        }

        // The message names the folder, because the temporary file is what could not be made.
        if (descriptor < 0)
            failToOpen (path, "cannot be written: no file can be made in the folder " + quotedPath (folder) + ": "
                              + reasonFor (openError) + "; allowed: a file in an existing folder you may write to");

        return descriptor;
    }
}

void OutputFile::protectStandardDescriptors()
{
    // This must be read before the loop below, which leaves a closed stdout open on /dev/null.
    standardOutputWasClosed = ! isOpen (STDOUT_FILENO);

    // A closed one would be the number the next open() returns: the WAV, or the temporary
    // file, would then take the place of stdout or stderr and get their messages.
    for (int descriptor : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (! isOpen (descriptor))
            ::open ("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

bool OutputFile::wouldStream (const std::string& path)
{
    struct stat target {};

    // "-" streams whatever stdout is, without a lookup.
    if (path == "-")
        return true;

    // stat follows links, so a link to a FIFO streams. A missing path or a regular file goes
    // through a temporary file.
    return ::stat (path.c_str(), &target) == 0
        && (isStandardOutput (target) || S_ISFIFO (target.st_mode) || S_ISCHR (target.st_mode));
}

std::unique_ptr<OutputFile> OutputFile::open (const std::string& path, bool force, Temporary temporary)
{
    struct stat target {};
    // stat describes what the path leads to. Its errno is kept for checkNameMayBeTaken.
    const bool exists = ::stat (path.c_str(), &target) == 0;
    const int lookupError = exists ? 0 : errno;

    if (path == "-" || (exists && isStandardOutput (target)))
    {
        checkStandardOutputCanTakeTheWav (path);
        // Stdout is not owned, so the destructor never closes it.
        return std::unique_ptr<OutputFile> (new OutputFile (Kind::standardOutput, path, STDOUT_FILENO, false, force));
    }

    // The folder check comes before the trailing-slash check, so an existing folder gets the
    // plainer "is a folder" message.
    if (exists && S_ISDIR (target.st_mode))
        failToOpen (path, "is a folder; allowed: a file path");

    if (! path.empty() && path.back() == '/')
        failToOpen (path, "ends with '/', which names a folder; allowed: a file path");

    // FIFOs and devices are opened before the name check, so writing to one needs no --force.
    if (exists && (S_ISFIFO (target.st_mode) || S_ISCHR (target.st_mode)))
        return std::unique_ptr<OutputFile> (new OutputFile (Kind::streamedFile, path, openInPlace (path), true, force));

    if (exists && ! S_ISREG (target.st_mode))
        failToOpen (path, "is neither a file nor a FIFO nor a character device; allowed: a file path");

    struct stat name {};
    // lstat sees the name itself, not what a link leads to. This matches rename, which replaces a
    // link rather than its target.
    const bool nameTaken = ::lstat (path.c_str(), &name) == 0;
    checkNameMayBeTaken (path, force, nameTaken ? &name : nullptr, lookupError);

    std::string temporaryPath;
    // This throws OpenFailure when no temporary file can be made.
    const int descriptor = openTemporary (path, temporary, temporaryPath);

    // A replaced file keeps its permissions: a private file stays private.
    if (nameTaken && S_ISREG (name.st_mode))
        ::fchmod (descriptor, name.st_mode & 07777);

    std::unique_ptr<OutputFile> output (new OutputFile (Kind::file, path, descriptor, true, force));
    output->temporaryPath = temporaryPath;
    output->targetExisted = nameTaken;
    // An unnamed file needs no cleanup on a signal, so only a named one is handed to Interruption.
    Interruption::setTemporaryFile (temporaryPath.empty() ? nullptr : temporaryPath.c_str());
    return output;
}

OutputFile::OutputFile (Kind kindToUse, std::string pathToUse, int descriptorToUse, bool ownsIt, bool shouldForce)
    : kind (kindToUse), path (std::move (pathToUse)), descriptor (descriptorToUse), ownsDescriptor (ownsIt), force (shouldForce)
{
}

OutputFile::~OutputFile()
{
    // A named temporary file is removed first. Closing then drops the last descriptor of an
    // unnamed one, which the kernel then frees.
    discard();

    if (ownsDescriptor)
        ::close (descriptor);
}

std::optional<juce::int64> OutputFile::freeBytesFor (const std::string& path)
{
    struct statvfs fileSystem {};

    // A file system that states no size (/proc and the like) cannot say what is free.
    if (::statvfs (folderOf (path).c_str(), &fileSystem) != 0 || fileSystem.f_blocks == 0)
        return std::nullopt;

    // f_bavail counts the blocks free to unprivileged users, and f_frsize is their size. For
    // example, 1000 blocks of 4096 bytes give 4096000 bytes.
    return (juce::int64) fileSystem.f_bavail * (juce::int64) fileSystem.f_frsize;
}

juce::String OutputFile::describe() const
{
    // Only "-" is shown as stdout. A path that turned out to be stdout keeps its quoted name.
    return kind == Kind::standardOutput && path == "-" ? juce::String ("stdout") : quotedPath (path);
}

std::unique_ptr<juce::InputStream> OutputFile::readBack() const
{
    // A stream cannot be read back.
    if (isStream())
        return {};

    return std::make_unique<DescriptorInputStream> (descriptor);
}

//==============================================================================
juce::Result OutputFile::commit()
{
    // Streams, and a file already committed, have nothing to place, so calling commit again
    // reports success.
    if (kind != Kind::file || committed)
        return juce::Result::ok();

    const auto placed = force ? replaceTarget() : createTarget();

    if (placed.failed())
        return failCommit (placed.getErrorMessage());

    // The path is cleared after success, so discard() and the destructor leave the placed file
    // alone.
    committed = true;
    temporaryPath.clear();
    Interruption::setTemporaryFile (nullptr);
    return juce::Result::ok();
}

int OutputFile::linkUnnamed (const std::string& name) const
{
    // AT_SYMLINK_FOLLOW through /proc: linking by descriptor alone (AT_EMPTY_PATH) needs privileges.
    const auto source = descriptorPath (descriptor);
    // On success the result is 0; on failure it is the error number, for callers that compare it
    // with EEXIST.
    return ::linkat (AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

juce::Result OutputFile::replaceTarget()
{
    if (temporaryPath.empty())
    {
        // rename() needs a name to move: the unnamed file gets a hidden one first.
        for (int attempt = 0; temporaryPath.empty(); ++attempt)
        {
            // Each attempt tries a new random hidden name. EEXIST retries until the attempt count
            // reaches temporaryNameAttempts, and any other error gives up at once.
            const auto name = temporaryNameFor (path);
            const auto error = linkUnnamed (name);

            if (error == 0)
            {
                temporaryPath = name;
                // Once linked, the file has a name that would outlive the process, so Interruption
                // is told to remove it on a signal.
                Interruption::setTemporaryFile (temporaryPath.c_str());
            }
            else if (error != EEXIST || attempt >= temporaryNameAttempts)
            {
                return juce::Result::fail (reasonFor (error));
            }
        }
    }

    // rename replaces the target in one step, so the target is never a half-written file.
    if (::rename (temporaryPath.c_str(), path.c_str()) != 0)
        return juce::Result::fail (reasonFor (errno));

    return juce::Result::ok();
}

juce::Result OutputFile::createTarget()
{
    // An unnamed file is linked straight to the target's name, and link refuses a name that
    // exists. A named file is moved without replacing anything.
    const auto error = temporaryPath.empty() ? linkUnnamed (path) : moveNamedToNewName();

    if (error == 0)
        return juce::Result::ok();

    // EEXIST means the name appeared after open() found it free.
    if (error == EEXIST)
        return juce::Result::fail ("it was created by another program while this run was writing, and is left as it is"
                                   " (--force replaces it)");

    return juce::Result::fail (reasonFor (error));
}

int OutputFile::moveNamedToNewName()
{
    // RENAME_NOREPLACE makes the move fail with EEXIST rather than overwrite.
    if (::renameat2 (AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;

    // A file system without RENAME_NOREPLACE: a hard link refuses an existing name too.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;

    // link fails with EEXIST on an existing name, which keeps the same no-replace rule. The hidden
    // name is removed once the file also has the target's name.
    if (::link (temporaryPath.c_str(), path.c_str()) != 0)
        return errno;

    ::unlink (temporaryPath.c_str());
    return 0;
}

juce::Result OutputFile::failCommit (const juce::String& reason)
{
    // The temporary file is removed before the message is built, so the target stays as it was.
    discard();
    return juce::Result::fail ("could not put " + describe() + " in place: " + reason);
}

void OutputFile::discard() noexcept
{
    // There is nothing to remove after a commit, or for an unnamed file, which the kernel frees at
    // close.
    if (committed || temporaryPath.empty())
        return;

    // Interruption stops tracking the name before it is removed.
    Interruption::setTemporaryFile (nullptr);
    ::unlink (temporaryPath.c_str());
    temporaryPath.clear();
}
