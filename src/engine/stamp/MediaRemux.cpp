/*
 * Probes MOV, MP4 and MXF files with FFmpeg and remuxes them packet by packet into an already open
 * output file that carries a new start timecode. inspect() opens the input and picks the container
 * from the demuxer name and brand. It also reads any existing timecode tag and matches the first
 * real video stream's rate to a FrameRate. writeStamped() reopens the input, adds one output
 * stream per picture, sound or subtitle stream, sets the timecode tag, then copies rescaled
 * packets in read order until end of file, a failure or the stop flag.
 */
#include "stamp/MediaRemux.h"

#include "media/FfmpegSupport.h"

#include <cstring>
#include <vector>

namespace
{
    juce::String reasonFor (int code)
    {
        // FFmpeg's log often names the problem more exactly than its error code does.
        const auto logged = Ffmpeg::lastLogMessage();
        return logged.isNotEmpty() ? logged : Ffmpeg::errorText (code);
    }

    struct OpenedInput
    {
        Ffmpeg::InputContext context;
        juce::String fault;
    };

    OpenedInput openInput (const juce::File& file, const std::atomic<bool>* stop)
    {
        // The log is cleared first so reasonFor() reports only what this open logged.
        Ffmpeg::keepLogQuiet();
        Ffmpeg::clearLogMessage();

        AVFormatContext* raw = avformat_alloc_context();

        if (raw == nullptr)
            return { {}, "could not be read: out of memory" };

        // With a stop flag, FFmpeg's blocking reads are interrupted once it turns true.
        if (stop != nullptr)
            raw->interrupt_callback = Ffmpeg::interruptWhen (*stop);

        if (const auto opened = avformat_open_input (&raw, file.getFullPathName().toRawUTF8(), nullptr, nullptr); opened < 0)
            return { {}, "could not be read: " + reasonFor (opened) };

        // Wrapped only after a successful open, because avformat_open_input frees the context
        // itself when it fails.
        Ffmpeg::InputContext context (raw);

        if (const auto found = avformat_find_stream_info (raw, nullptr); found < 0)
            return { {}, "could not be read: " + reasonFor (found) };

        return { std::move (context), {} };
    }

    bool isPicture (const AVStream& stream) noexcept
    {
        // Attached pictures such as cover art are video streams too, but not the picture whose
        // frames are counted.
        return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
    }

    /** Streams worth copying: pictures, sound and subtitles. Data streams (timecode tracks
        among them) are left behind: the new timecode replaces them.
    */
    bool isCopied (const AVStream& stream) noexcept
    {
        const auto type = stream.codecpar->codec_type;
        return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
    }

    const AVStream* firstPicture (const AVFormatContext& context)
    {
        for (unsigned int i = 0; i < context.nb_streams; ++i)
            if (isPicture (*context.streams[i]))
                return context.streams[i];

        return nullptr;
    }

    AVRational pictureRateOf (const AVStream& stream) noexcept
    {
        // Falls back to r_frame_rate when either part of the average rate is zero or negative.
        return stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    }

    juce::String timecodeOf (const AVFormatContext& context)
    {
        // The container's tag wins; otherwise the first stream, in index order, that carries one.
        if (const auto* tag = av_dict_get (context.metadata, "timecode", nullptr, 0))
            return tag->value;

        for (unsigned int i = 0; i < context.nb_streams; ++i)
            if (const auto* tag = av_dict_get (context.streams[i]->metadata, "timecode", nullptr, 0))
                return tag->value;

        return {};
    }

    const char* muxerName (MediaRemux::Container container) noexcept
    {
        switch (container)
        {
            case MediaRemux::Container::mov: return "mov";
            case MediaRemux::Container::mp4: return "mp4";
            case MediaRemux::Container::mxf: return "mxf";
        }

        // Reached only for a value outside the three enumerators.
        return "mov";
    }

    void copyTagsExceptTimecode (AVDictionary* from, AVDictionary** to)
    {
        const AVDictionaryEntry* tag = nullptr;

        // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks the whole
        // dictionary; skipping "timecode" leaves the caller's new tag as the only one.
        while ((tag = av_dict_get (from, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr)
            if (juce::String (tag->key) != "timecode")
                av_dict_set (to, tag->key, tag->value, 0);
    }

    /** The output stream for a copied input stream, with everything a muxer reads. */
    juce::String addCopyOf (const AVStream& input, AVFormatContext& output)
    {
        auto* stream = avformat_new_stream (&output, nullptr);

        if (stream == nullptr || avcodec_parameters_copy (stream->codecpar, input.codecpar) < 0)
            return "out of memory";

        // The input's codec tag only where the new container means the same codec by it.
        const auto* tags = output.oformat->codec_tag;
        const auto tag = input.codecpar->codec_tag;

        // av_codec_get_id maps the tag through the output format's table; when that names a
        // different codec, or none, the tag is cleared so the muxer chooses its own.
        if (tags != nullptr && av_codec_get_id (tags, tag) != input.codecpar->codec_id)
            stream->codecpar->codec_tag = 0;

        stream->time_base = input.time_base;
        stream->avg_frame_rate = input.avg_frame_rate;
        stream->r_frame_rate = input.r_frame_rate;
        stream->sample_aspect_ratio = input.sample_aspect_ratio;
        stream->disposition = input.disposition;
        copyTagsExceptTimecode (input.metadata, &stream->metadata);

        // Stream side data is copied byte for byte so the muxer sees the same stream-level extras
        // the input had.
        for (int i = 0; i < input.nb_side_data; ++i)
        {
            const auto& side = input.side_data[i];
            auto* copy = av_stream_new_side_data (stream, side.type, side.size);

            if (copy == nullptr)
                return "out of memory";

            std::memcpy (copy, side.data, side.size);
        }

        return {};
    }

    juce::String describeMuxFailure (const char* step, int code)
    {
        return juce::String ("could not be ") + step + ": " + reasonFor (code);
    }
}

//==============================================================================
namespace MediaRemux
{
    std::optional<FrameRate> frameRateOf (int numerator, int denominator)
    {
        // Each rate becomes a fraction, base/1 or base*1000/1001 when pulled down, compared by
        // cross-multiplying in 64 bits: 30000/1001 matches 29.97, and 48/2 matches 24 as 24/1
        // does. The first match in FrameRate::all() order wins.
        for (const auto& rate : FrameRate::all())
        {
            const auto num = rate.pullDown ? rate.baseRate * 1000 : rate.baseRate;
            const auto den = rate.pullDown ? 1001 : 1;

            // 29.97 is told as non-drop here; drop is a counting rule the picture cannot show.
            if (! rate.isDropFrame() && (juce::int64) numerator * den == (juce::int64) denominator * num)
                return rate;
        }

        return std::nullopt;
    }

    Facts inspect (const juce::File& file)
    {
        Facts facts;
        auto input = openInput (file, nullptr);

        if (input.context == nullptr)
        {
            facts.fault = input.fault;
            return facts;
        }

        const auto& context = *input.context;
        const juce::String formatName (context.iformat->name);

        // FFmpeg's QuickTime demuxer has one comma-separated name for MOV and MP4 alike; a
        // major_brand starting "qt", or none at all, means MOV, any other means MP4.
        if (formatName.startsWith ("mov,"))
        {
            const auto* brand = av_dict_get (context.metadata, "major_brand", nullptr, 0);
            facts.container = brand == nullptr || juce::String (brand->value).startsWith ("qt") ? Container::mov : Container::mp4;
        }
        else if (formatName == "mxf")
        {
            facts.container = Container::mxf;
        }
        else
        {
            facts.fault = "is a file of the kind FFmpeg calls \"" + formatName
                        + "\", which has no place for a start timecode here; stamped are WAV, RF64, MOV, MP4 and MXF";
            return facts;
        }

        // Read before the picture check, so a file without video still reports its timecode and
        // container alongside the fault.
        facts.timecode = timecodeOf (context);
        const auto* picture = firstPicture (context);

        if (picture == nullptr)
        {
            facts.fault = "has no video stream, and its start timecode counts the picture's frames";
            return facts;
        }

        const auto rate = pictureRateOf (*picture);
        facts.pictureRate = frameRateOf (rate.num, rate.den);

        // The container and timecode stay filled in even when the rate fails; av_q2d turns the
        // rational into a double shown to three decimals.
        if (! facts.pictureRate.has_value())
            facts.fault = "has a picture rate of " + juce::String (av_q2d (rate), 3)
                        + " frames a second, which no timecode counts in (23.976, 24, 25, 29.97 and 30 do)";

        return facts;
    }

    juce::Result writeStamped (const juce::File& file, const Facts& facts, const Timecode& label, bool dropFrame,
                               int outputDescriptor, const std::atomic<bool>& stop)
    {
        auto input = openInput (file, &stop);

        if (input.context == nullptr)
            return juce::Result::fail (input.fault);

        auto& in = *input.context;
        AVFormatContext* rawOutput = nullptr;

        // The muxer follows facts.container as inspect() found it.
        if (const auto made = avformat_alloc_output_context2 (&rawOutput, nullptr, muxerName (facts.container), nullptr); made < 0)
            return juce::Result::fail (describeMuxFailure ("written", made));

        Ffmpeg::OutputContext output (rawOutput);
        output->interrupt_callback = Ffmpeg::interruptWhen (stop);
        // Maps each input stream to its output stream, or -1 for streams left out, such as data
        // and timecode tracks.
        std::vector<int> outputIndex (in.nb_streams, -1);

        for (unsigned int i = 0; i < in.nb_streams; ++i)
        {
            if (! isCopied (*in.streams[i]))
                continue;

            if (const auto problem = addCopyOf (*in.streams[i], *output); problem.isNotEmpty())
                return juce::Result::fail ("could not be written: " + problem);

            outputIndex[i] = (int) output->nb_streams - 1;
        }

        copyTagsExceptTimecode (in.metadata, &output->metadata);
        // The output's single timecode tag; the muxer turns it into the tmcd track or the MXF
        // timecode component.
        av_dict_set (&output->metadata, "timecode", label.toString (dropFrame).toRawUTF8(), 0);

        // The temporary file is open already; FFmpeg writes it through /proc, so its name never matters.
        const auto path = "file:/proc/self/fd/" + juce::String (outputDescriptor);

        // The output's interrupt callback goes to avio_open2 as well, so a stop also aborts
        // blocking writes.
        if (const auto opened = avio_open2 (&output->pb, path.toRawUTF8(), AVIO_FLAG_WRITE, &output->interrupt_callback, nullptr); opened < 0)
            return juce::Result::fail (describeMuxFailure ("written", opened));

        // Cleared again so a failure reason names a muxing problem, not something logged while
        // reading.
        Ffmpeg::clearLogMessage();

        // avformat_write_header may change an output stream's time_base, which is why packets are
        // later rescaled to the output stream's value and not to the one copied in addCopyOf.
        if (const auto started = avformat_write_header (output.get(), nullptr); started < 0)
            return juce::Result::fail (describeMuxFailure ("written", started));

        Ffmpeg::Packet packet (av_packet_alloc());

        if (packet == nullptr)
            return juce::Result::fail ("could not be written: out of memory");

        for (;;)
        {
            // Stop is polled once per packet, besides the interrupt callbacks.
            if (stop.load())
                return juce::Result::fail ("stopped");

            const auto read = av_read_frame (&in, packet.get());

            if (read == AVERROR_EOF)
                break;

            if (read < 0)
                return juce::Result::fail (describeMuxFailure ("read", read));

            const auto index = outputIndex[(size_t) packet->stream_index];

            // Packets of dropped streams are released here; written ones are not, since
            // av_interleaved_write_frame takes ownership of a packet's data and resets it.
            if (index < 0)
            {
                av_packet_unref (packet.get());
                continue;
            }

            av_packet_rescale_ts (packet.get(), in.streams[packet->stream_index]->time_base, output->streams[index]->time_base);
            packet->stream_index = index;
            // The input byte position means nothing in the new file, so it is cleared for the
            // muxer to set.
            packet->pos = -1;

            if (const auto written = av_interleaved_write_frame (output.get(), packet.get()); written < 0)
                return juce::Result::fail (describeMuxFailure ("written", written));
        }

        // The result is ok only once the trailer and the close both succeed; a stop or failure
        // before them leaves the output unfinished.
        if (const auto ended = av_write_trailer (output.get()); ended < 0)
            return juce::Result::fail (describeMuxFailure ("written", ended));

        if (const auto closed = Ffmpeg::closeOutput (*output); closed < 0)
            return juce::Result::fail (describeMuxFailure ("written", closed));

        return juce::Result::ok();
    }
}
