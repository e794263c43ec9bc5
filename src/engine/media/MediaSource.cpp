/*
 * Chooses a reader for a recording by its content. openMedia refuses anything that is not a
 * readable regular file, then looks at the first 12 bytes. WAV-family and AIFF heads are
 * header-checked and given to WavSource; everything else goes to FfmpegSource, as does a WAV that
 * JUCE declines. A bext TimeReference found during the check goes to whichever reader opens the
 * file. Standard input always goes to FFmpeg, and parseContainerTimecode reads fixed-width
 * timecode text.
 */
#include "media/MediaSource.h"

#include "media/FfmpegSource.h"
#include "media/WavSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String systemReason (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }

    juce::String kindOf (mode_t mode)
    {
        if (S_ISFIFO (mode))    return "a named pipe";
        if (S_ISCHR (mode))     return "a character device";
        if (S_ISBLK (mode))     return "a block device";
        if (S_ISSOCK (mode))    return "a socket";
        return "not a regular file";
    }

    /** The system's reason a path cannot be read as a file, or nothing. */
    juce::String findFileFault (const juce::File& file)
    {
        // O_NONBLOCK so a named pipe without a writer is refused rather than waited for.
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);

        // A missing file or denied permission ends here, using the system's own wording.
        if (descriptor < 0)
            return systemReason (errno);

        struct stat status {};
        const auto statResult = ::fstat (descriptor, &status);
        // errno is saved first because close() may overwrite it.
        const auto statError = errno;
        ::close (descriptor);

        if (statResult != 0)
            return systemReason (statError);

        if (S_ISDIR (status.st_mode))
            return systemReason (EISDIR);

        // Pipes and devices have no end to seek to, and the readers seek.
        if (! S_ISREG (status.st_mode))
            return kindOf (status.st_mode) + ": only regular files are read";

        return {};
    }

}

std::unique_ptr<MediaSource> openMedia (const juce::File& file, juce::String& whyNot)
{
    whyNot = findFileFault (file);

    if (whyNot.isNotEmpty())
        return nullptr;

    std::unique_ptr<juce::InputStream> in (file.createInputStream());

    // A stream failing after the descriptor check is reported with the permission-denied text.
    if (in == nullptr)
    {
        whyNot = systemReason (EACCES);
        return nullptr;
    }

    char head[12] {};
    // A failed read counts as 0 bytes, which means an empty file; the rewind lets the chosen
    // reader see the header from byte 0.
    const auto headSize = (size_t) std::max ((ssize_t) 0, (ssize_t) in->read (head, sizeof (head)));
    in->setPosition (0);

    if (headSize == 0)
    {
        whyNot = "an empty file";
        return nullptr;
    }

    // Fewer than 12 bytes gives Kind::none, so a short file goes straight to FFmpeg.
    const auto kind = WavSource::kindOf (head, headSize);
    std::optional<uint64_t> timeReference;
    juce::String ownReason;

    if (kind != WavSource::Kind::none)
    {
        // A damaged header is this path's to report, before any reader trusts it.
        whyNot = WavSource::checkHeader (*in, timeReference);

        if (whyNot.isNotEmpty())
            return nullptr;

        // A null result here falls through to FFmpeg; ownReason holds WavSource's refusal, such as
        // an unread sample width.
        if (auto source = WavSource::open (std::move (in), kind, timeReference, ownReason))
            return source;
    }

    // A sample format JUCE lacks is FFmpeg's to try; the bext value read above is kept.
    auto source = FfmpegSource::open ("file:" + file.getFullPathName(), timeReference, whyNot);

    // When both fail, WavSource's reason about the sample format is kept over FFmpeg's; when
    // WavSource gave none, FFmpeg's stays.
    if (source == nullptr && ownReason.isNotEmpty())
        whyNot = ownReason;

    return source;
}

std::unique_ptr<MediaSource> openStandardInput (juce::String& whyNot)
{
    return FfmpegSource::open ("pipe:0", std::nullopt, whyNot);
}

std::unique_ptr<MediaSource> openWavStream (std::unique_ptr<juce::InputStream> stream, juce::String& whyNot)
{
    std::optional<uint64_t> timeReference;
    whyNot = WavSource::checkHeader (*stream, timeReference);

    if (whyNot.isNotEmpty())
        return nullptr;

    auto source = WavSource::open (std::move (stream), WavSource::Kind::wave, timeReference, whyNot);

    // WavSource::open returns null with no words when JUCE refuses the stream, so a reason is
    // supplied here.
    if (source == nullptr && whyNot.isEmpty())
        whyNot = "a WAV file whose header is not read";

    return source;
}

std::optional<ContainerTimecode> parseContainerTimecode (const juce::String& text, const juce::String& origin)
{
    const auto trimmed = text.trim();

    // The text must be exactly 11 characters: "01:02:03;04" passes, "1:02:03:04" fails.
    if (trimmed.length() != 11 || ! trimmed.containsOnly ("0123456789:;."))
        return std::nullopt;

    for (int i : { 2, 5 })
        if (trimmed[i] != ':')
            return std::nullopt;

    // "10:00:00;00" gives dropFrame true; "10:00:00:00" gives false.
    const auto separator = trimmed[8];

    if (separator != ':' && separator != ';' && separator != '.')
        return std::nullopt;

    auto twoDigits = [&trimmed] (int at) { return trimmed.substring (at, at + 2).getIntValue(); };

    ContainerTimecode timecode;
    timecode.label = { twoDigits (0), twoDigits (3), twoDigits (6), twoDigits (9) };
    timecode.dropFrame = separator != ':';
    timecode.origin = origin;

    // Ranges are checked after parsing; frames up to 59 are accepted whatever the frame rate.
    if (timecode.label.hours > 23 || timecode.label.minutes > 59 || timecode.label.seconds > 59 || timecode.label.frames > 59)
        return std::nullopt;

    return timecode;
}
