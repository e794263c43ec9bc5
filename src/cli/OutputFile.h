#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>

//==============================================================================
/**
    Where one run's WAV goes, and how it is put in place.

    A file is written into a temporary file in the target's folder and put in place
    only when it is complete, so the target is always either the complete new file
    or exactly what it was before. On Linux the temporary file has no name at all
    (O_TMPFILE) and vanishes with the process, even after SIGKILL; where that is
    not possible a hidden named one is used and removed on every way out but SIGKILL.

    With --force the complete file is renamed over the target (a symbolic link there
    is replaced itself, as rename does). Without it the file is linked in under a
    name that must not exist, so of two runs started together exactly one wins.

    Stdout ("-", or a path that is stdout), a FIFO or a character device is written
    straight through, front to back: there is nothing to put in place or read back.
*/
class OutputFile
{
public:
    enum class Temporary { unnamedWherePossible, namedOnly };

    /** Why the output cannot be opened, as the end of a message: the path quoted, the
        problem with the operating system's reason where it gave one, what is allowed.
        All of these the user can mend; the caller reports them as usage errors.
    */
    struct OpenFailure
    {
        juce::String message;
    };

    /** Opens where the WAV goes, or throws OpenFailure (a missing folder, an existing
        file without --force, a folder or a terminal as the output...).
    */
    static std::unique_ptr<OutputFile> open (const std::string& path, bool force,
                                             Temporary temporary = Temporary::unnamedWherePossible);

    ~OutputFile();

    /** Where the WAV's bytes are written (the temporary file, for a file). */
    int getDescriptor() const noexcept     { return descriptor; }

    /** True for stdout, a FIFO or a device: no seeking, nothing to read back. */
    bool isStream() const noexcept         { return kind != Kind::file; }

    /** True while the file is still unnamed, so the kernel removes it if the process dies. */
    bool hasUnnamedTemporary() const noexcept   { return kind == Kind::file && temporaryPath.empty() && ! committed; }

    /** The named temporary file, empty when it has none. */
    const std::string& getTemporaryPath() const noexcept   { return temporaryPath; }

    /** How messages name the output: the path as given, quoted, or "stdout". */
    juce::String describe() const;

    /** True if something had the target's name when the output was opened. */
    bool hadTarget() const noexcept        { return targetExisted; }

    /** The bytes free to an unprivileged user on the file system of the folder `path`
        would be written in; nothing if statvfs cannot tell.
    */
    static std::optional<juce::int64> freeBytesFor (const std::string& path);

    /** Puts the complete file in place. On failure the temporary file is removed and
        the target stays as it was; the message is "could not put ... in place: REASON".
    */
    juce::Result commit();

    /** Gives up: the temporary file is removed, the target stays as it was. */
    void discard() noexcept;

    /** The bytes this run wrote, read through its own descriptor: the same file even
        if the name was taken over since. Null for a stream.
    */
    std::unique_ptr<juce::InputStream> readBack() const;

    /** Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file
        the run opens takes their place. Call it first thing.
    */
    static void protectStandardDescriptors();

    /** True if `path` would be written as a stream (see isStream), without opening it. */
    static bool wouldStream (const std::string& path);

private:
    enum class Kind { file, standardOutput, streamedFile };

    OutputFile (Kind, std::string path, int descriptor, bool ownsDescriptor, bool force);

    /** These return 0, or the error number of the call that failed. */
    int linkUnnamed (const std::string& name) const;
    int moveNamedToNewName();

    juce::Result replaceTarget();
    juce::Result createTarget();
    juce::Result failCommit (const juce::String& reason);

    const Kind kind;
    const std::string path;
    const int descriptor;
    const bool ownsDescriptor;
    const bool force;
    std::string temporaryPath;
    bool committed = false;
    bool targetExisted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputFile)
};
