#include "Console.h"

#include "CliFailure.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
    /** Writes all of `text`; returns 0 or the error number of the write that failed. */
    int writeAll (int descriptor, const juce::String& text)
    {
        const char* data = text.toRawUTF8();
        auto left = text.getNumBytesAsUTF8();

        while (left > 0)
        {
            const auto written = ::write (descriptor, data, left);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return written < 0 ? errno : EIO;

            data += written;
            left -= (size_t) written;
        }

        return 0;
    }
}

namespace Console
{
    void printResult (const juce::String& line)
    {
        printText (line + "\n");
    }

    void printText (const juce::String& text)
    {
        if (const auto error = writeAll (STDOUT_FILENO, text))
            throw CliFailure { "cannot write to stdout: " + juce::String::fromUTF8 (std::strerror (error)), ExitStatus::fault };
    }

    void printMessage (const juce::String& line)
    {
        writeAll (STDERR_FILENO, line + "\n");
    }

    bool canRedraw()
    {
        return ::isatty (STDERR_FILENO) != 0;
    }

    void redrawLine (const juce::String& text)
    {
        // Carriage return, the text, then "erase to the end of the line".
        writeAll (STDERR_FILENO, "\r" + text + "\x1b[K");
    }
}
