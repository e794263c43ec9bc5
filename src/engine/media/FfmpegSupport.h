#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    FFmpeg's C handles owned as C++ values, with each library's own free function, and
    its log kept away from the terminal. Only the engine's media/ folder includes this.
*/
namespace Ffmpeg
{
    struct InputCloser
    {
        void operator() (AVFormatContext* context) const noexcept     { avformat_close_input (&context); }
    };

    /** Frees a muxer's context; its file must already be closed with closeOutput(), which
        reports a failing write, so this only cleans up after a failure.
    */
    struct OutputFreer
    {
        void operator() (AVFormatContext* context) const noexcept;
    };

    struct CodecFreer
    {
        void operator() (AVCodecContext* context) const noexcept      { avcodec_free_context (&context); }
    };

    struct FrameFreer
    {
        void operator() (AVFrame* frame) const noexcept                { av_frame_free (&frame); }
    };

    struct PacketFreer
    {
        void operator() (AVPacket* packet) const noexcept              { av_packet_free (&packet); }
    };

    struct ResamplerFreer
    {
        void operator() (SwrContext* context) const noexcept           { swr_free (&context); }
    };

    using InputContext  = std::unique_ptr<AVFormatContext, InputCloser>;
    using OutputContext = std::unique_ptr<AVFormatContext, OutputFreer>;
    using CodecContext  = std::unique_ptr<AVCodecContext, CodecFreer>;
    using Frame         = std::unique_ptr<AVFrame, FrameFreer>;
    using Packet        = std::unique_ptr<AVPacket, PacketFreer>;
    using Resampler     = std::unique_ptr<SwrContext, ResamplerFreer>;

    /** Closes a muxer's file, flushing it; the error code of a failing write, or 0. */
    int closeOutput (AVFormatContext& context) noexcept;

    /** FFmpeg's text for an error code ("Invalid data found when processing input"). */
    juce::String errorText (int code);

    /** Sends FFmpeg's log nowhere but to lastLogMessage(), once per process: nothing it
        says may reach stdout, a --json stream or a user's terminal. Safe to call often.
    */
    void keepLogQuiet();

    /** The last error FFmpeg logged on this thread, trimmed; empty when there was none.
        Cleared by clearLogMessage(), so a reason can be taken from one call.
    */
    juce::String lastLogMessage();
    void clearLogMessage();

    /** Asks a blocking FFmpeg call to give up when `flag` becomes true (a signal, a
        cancelled job): set as an AVFormatContext's interrupt_callback.
    */
    AVIOInterruptCB interruptWhen (const std::atomic<bool>& flag) noexcept;
}
