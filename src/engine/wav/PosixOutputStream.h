#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    An unbuffered output stream on a POSIX file descriptor that keeps the
    operating system's reason for a failure.

    JUCE's FileOutputStream reports a short write as a plain failure and loses
    `errno`; this stream records the error number of the very call that failed, and
    how far a failed write got, so a caller can tell the user why and mend the file.
    It also offers the positioned writes and the truncation a file writer needs to
    bring its header up to date without moving the write position.

    The caller does the buffering: every write() goes to the descriptor at once.
*/
class PosixOutputStream  : public juce::OutputStream
{
public:
    //==============================================================================
    /** What opening a file produced: a stream, or the reason there is none. */
    struct Opened
    {
        std::unique_ptr<PosixOutputStream> stream;
        juce::String error;
    };

    /** Opens `file` for writing from its start, creating it if it does not exist.
        An existing file's content is cut away (an empty one is left untouched).
    */
    static Opened openForReplacing (const juce::File& file);

    /** A stream on a descriptor opened elsewhere (standard output, say).
        It is closed with the stream only if `takeOwnership` is true.
    */
    PosixOutputStream (int descriptor, bool takeOwnership);

    ~PosixOutputStream() override;

    //==============================================================================
    /** Writes all of `numBytes`, retrying short writes and interrupted calls.
        On failure the position has moved by what did reach the descriptor.
    */
    bool write (const void* data, size_t numBytes) override;

    /** Moves the write position; always fails on a pipe or terminal. */
    bool setPosition (juce::int64 newPosition) override;

    juce::int64 getPosition() override              { return position; }

    /** Nothing is buffered here; no fsync either, which would stall every caller. */
    void flush() override {}

    //==============================================================================
    /** Writes at `offset` without moving the write position (pwrite). */
    bool writeAt (juce::int64 offset, const void* data, size_t numBytes);

    /** Sets the length of the file (ftruncate). */
    bool truncateTo (juce::int64 length);

    /** Asks the file system to set room aside for a file of `totalBytes`, leaving its
        length as it is. Writes into that room skip the file system's block-by-block
        allocation (on ext4 the kernel's copying took a sixth less time), and the file is
        laid out in one piece. Advice only: false where the file system cannot do it, and
        then nothing has changed.
    */
    bool preallocate (juce::int64 totalBytes);

    /** True when the descriptor can seek: false for pipes, sockets and terminals. */
    bool canSeek() const noexcept                   { return seekable; }

    /** True if opening the file created it. */
    bool createdTheFile() const noexcept            { return created; }

    /** The operating system's text for the last failure ("No space left on device"). */
    juce::String getLastErrorText() const;

    /** The text the operating system gives for an error number. */
    static juce::String describeError (int errorNumber);

    /** A check made before each write call and when a signal interrupts one: true gives
        up the write (failing with EINTR) instead of retrying it. A write to a pipe whose
        reader has stalled can then end, where a retry would wait for ever.
    */
    void setStopCheck (std::function<bool()> check)     { stopRequested = std::move (check); }

private:
    //==============================================================================
    PosixOutputStream (int descriptor, bool takeOwnership, bool createdFile);

    bool fail (int errorNumber) noexcept;

    /** Calls `writeSome` until every byte is written, retrying after a signal unless the
        stop check says otherwise.
    */
    template <typename WriteSome>
    bool writeAll (const void* data, size_t numBytes, WriteSome&& writeSome);

    int fd = -1;
    bool ownsDescriptor = false;
    bool seekable = false;
    bool created = false;
    juce::int64 position = 0;
    int lastError = 0;
    std::function<bool()> stopRequested;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PosixOutputStream)
};
