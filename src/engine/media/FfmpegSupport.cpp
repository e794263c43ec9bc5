/*
 * Installs, once per process, an FFmpeg log callback that keeps only error-level messages in a
 * per-thread buffer, which lastLogMessage() reads and clearLogMessage() empties. Alongside it are
 * the deleters for FFmpeg handles, muxer closing, error text and an interrupt callback that polls
 * an atomic flag.
 */
#include "media/FfmpegSupport.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace
{
    // Each thread has its own buffer, so one thread's error never replaces another's reason, and
    // each kept message overwrites the last.
    thread_local char lastError[512] {};

    void keepLastError (void* context, int level, const char* format, va_list arguments)
    {
        // FFmpeg's levels rise with verbosity, so warnings, info and debug are dropped, keeping
        // error, fatal and panic messages.
        if (level > AV_LOG_ERROR)
            return;

        int printPrefix = 1;
        char line[sizeof (lastError)] {};
        va_list copy;
        va_copy (copy, arguments);
        av_log_format_line2 (context, level, format, copy, line, (int) sizeof (line), &printPrefix);
        va_end (copy);
        std::snprintf (lastError, sizeof (lastError), "%s", line);
    }

    int askedToStop (void* flag)
    {
        return static_cast<const std::atomic<bool>*> (flag)->load() ? 1 : 0;
    }
}

namespace Ffmpeg
{
    void OutputFreer::operator() (AVFormatContext* context) const noexcept
    {
        if (context == nullptr)
            return;

        // AVFMT_NOFILE formats do their own I/O, so pb is closed only when the muxer opened it
        // through avio.
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0)
            avio_closep (&context->pb);

        avformat_free_context (context);
    }

    int closeOutput (AVFormatContext& context) noexcept
    {
        if (context.pb == nullptr || (context.oformat->flags & AVFMT_NOFILE) != 0)
            return 0;

        return avio_closep (&context.pb);
    }

    juce::String errorText (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof (text));
        return juce::String::fromUTF8 (text);
    }

    void keepLogQuiet()
    {
        static std::once_flag once;
        std::call_once (once, [] { av_log_set_callback (keepLastError); });
    }

    juce::String lastLogMessage()
    {
        return juce::String::fromUTF8 (lastError).trim();
    }

    void clearLogMessage()
    {
        lastError[0] = 0;
    }

    AVIOInterruptCB interruptWhen (const std::atomic<bool>& flag) noexcept
    {
        return { askedToStop, const_cast<std::atomic<bool>*> (&flag) };
    }
}
