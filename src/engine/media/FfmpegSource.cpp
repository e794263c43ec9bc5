/*
 * Opens a media file or URL through FFmpeg and serves every channel of every decodable audio
 * stream as float samples, all at the first opened stream's sample rate. open() opens the
 * container and probes it, then Source::prepare() records the format, container timecode and video
 * frame rate, and builds one decoder and converter per audio stream. read() pulls packets through
 * readPacket(), decode() and convert() into per-channel pending buffers until every live stream
 * can fill the request, then hands out equal-length blocks across all channels in stream order.
 * describeError() builds the error text and consumes FFmpeg's last logged message.
 */
#include "media/FfmpegSource.h"

#include "media/FfmpegSupport.h"

#include <cmath>

namespace
{
    /** FFmpeg's error codes in this project's words; its own text otherwise. */
    juce::String describeError (int code, const juce::String& doing)
    {
        // Clearing the logged message here attaches each logged line to at most one error, so it
        // is not repeated on the next.
        const auto logged = Ffmpeg::lastLogMessage();
        Ffmpeg::clearLogMessage();

        if (code == AVERROR_INVALIDDATA)
            return doing + ": the content is damaged or not a recording this build reads"
                 + (logged.isNotEmpty() ? " (" + logged + ")" : juce::String());

        if (code == AVERROR (ENOMEM))
            return doing + ": out of memory";

        return doing + ": " + Ffmpeg::errorText (code).toLowerCase()
             + (logged.isNotEmpty() ? " (" + logged + ")" : juce::String());
    }

    // With flags 0 the key must match exactly, ignoring case; a missing key gives an empty string,
    // which is passed on unchanged.
    juce::String tagOf (const AVDictionary* dictionary, const char* key)
    {
        if (const auto* entry = av_dict_get (dictionary, key, nullptr, 0))
            return juce::String::fromUTF8 (entry->value);

        return {};
    }

    /** The container's own timecode: the format's tag (MXF, MOV), else a stream's (tmcd). */
    std::optional<ContainerTimecode> findContainerTimecode (const AVFormatContext& context)
    {
        // A format-level tag takes precedence over every stream tag.
        if (auto found = parseContainerTimecode (tagOf (context.metadata, "timecode"), "start timecode"))
            return found;

        // A timecode track first: a video stream repeats its value at best.
        for (const bool dataStreams : { true, false })
        {
            // Within each pass, the first stream in index order with a parseable tag is returned.
            for (unsigned i = 0; i < context.nb_streams; ++i)
            {
                const auto* stream = context.streams[i];

                // Comparing the type test with dataStreams selects data streams on the first pass
                // and every other stream on the second.
                if ((stream->codecpar->codec_type == AVMEDIA_TYPE_DATA) != dataStreams)
                    continue;

                if (auto found = parseContainerTimecode (tagOf (stream->metadata, "timecode"), dataStreams ? "timecode track" : "stream timecode"))
                    return found;
            }
        }

        return std::nullopt;
    }

    std::optional<double> findVideoFrameRate (const AVFormatContext& context)
    {
        for (unsigned i = 0; i < context.nb_streams; ++i)
        {
            const auto* stream = context.streams[i];

            // Attached pictures (cover art) are skipped so a still image supplies no frame rate;
            // the first video stream with a usable rate wins.
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
                continue;

            // avg_frame_rate is preferred and r_frame_rate is the fallback; a rate with a zero or
            // negative part is unknown and skipped.
            for (const auto rate : { stream->avg_frame_rate, stream->r_frame_rate })
                if (rate.num > 0 && rate.den > 0)
                    return av_q2d (rate);
        }

        return std::nullopt;
    }

    //==============================================================================
    /** One audio stream: its decoder, its converter to float, and the samples decoded
        but not yet delivered.
    */
    struct AudioStream
    {
        int index = 0;
        int numChannels = 0;
        Ffmpeg::CodecContext decoder;
        Ffmpeg::Resampler converter;
        // One vector per channel; convert() keeps every channel of a stream the same length, which
        // is why available() looks only at the first.
        std::vector<std::vector<float>> pending;
        // Set once the decoder has returned AVERROR_EOF and the converter's buffered samples have
        // been flushed; an ended stream gets no more packets.
        bool ended = false;

        size_t available() const noexcept   { return pending.empty() ? 0 : pending.front().size(); }
    };

    class Source final : public MediaSource
    {
    public:
        Source (Ffmpeg::InputContext contextToUse, std::optional<uint64_t> timeReference)
            : context (std::move (contextToUse))
        {
            facts.timeReference = timeReference;
        }

        // Must run before read(): it creates the streams, packet and frame that read() depends on,
        // and returns an empty string on success.
        juce::String prepare()
        {
            facts.format = juce::String::fromUTF8 (context->iformat->name);
            facts.containerTimecode = findContainerTimecode (*context);
            facts.videoFrameRate = findVideoFrameRate (*context);

            juce::String firstRefusal;

            for (unsigned i = 0; i < context->nb_streams; ++i)
            {
                const auto* parameters = context->streams[i]->codecpar;

                if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
                    continue;

                // A stream that fails is left out and only the first failure's text is kept,
                // reported only when no audio stream opens at all; with stream 1 refused and
                // stream 2 opened, only stream 2's channels are offered.
                const auto refusal = addStream ((int) i);

                if (firstRefusal.isEmpty())
                    firstRefusal = refusal;
            }

            if (streams.empty())
                return firstRefusal.isNotEmpty() ? firstRefusal : "it has no audio stream";

            // One packet and one frame serve every stream: readPacket() unrefs the packet after
            // decoding and decode() unrefs the frame after each conversion.
            packet.reset (av_packet_alloc());
            frame.reset (av_frame_alloc());
            return packet == nullptr || frame == nullptr ? "out of memory" : juce::String();
        }

        // channels needs one pointer per entry of facts.channels, in the same order, each with
        // room for maxSamples; returns 0 at the end of the input or on a read or decode failure.
        int read (float* const* channels, int maxSamples) override
        {
            // Only streams still decoding set the bar, so a stream that ends early does not hold
            // up the rest, and no stream is handed out short while it can still produce samples.
            while (! allEnded() && fewestAvailable() < (size_t) maxSamples)
                if (! readPacket())
                    return 0;

            // Once every stream has ended, the longest remainder is drained. Example: maxSamples
            // 512, live stream A with 1000 pending, ended stream B with 300: count is 512, B's
            // channels get 300 samples then 212 zeros, and A keeps 488.
            const auto count = (int) std::min ((size_t) maxSamples, allEnded() ? mostAvailable() : fewestAvailable());
            int channel = 0;

            for (auto& stream : streams)
            {
                for (auto& samples : stream.pending)
                {
                    const auto taken = std::min ((size_t) count, samples.size());
                    std::copy (samples.begin(), samples.begin() + (std::ptrdiff_t) taken, channels[channel]);
                    // Zero-pads the channels of an ended stream that ran out, so every channel
                    // receives exactly count samples.
                    std::fill (channels[channel] + taken, channels[channel] + count, 0.0f);
                    samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) taken);
                    ++channel;
                }
            }

            return count;
        }

    private:
        // Returns an empty string when the stream was added; a stream that fails any step
        // contributes no channels.
        juce::String addStream (int index)
        {
            const auto* parameters = context->streams[index]->codecpar;
            const auto* codec = avcodec_find_decoder (parameters->codec_id);

            // When FFmpeg has no codec ID, the container's codec tag is shown in hex instead of a
            // name.
            if (codec == nullptr)
                return "its audio stream " + juce::String (index) + " is in a coding this build cannot decode ("
                     + (parameters->codec_id != AV_CODEC_ID_NONE ? juce::String::fromUTF8 (avcodec_get_name (parameters->codec_id))
                                                                 : "tag 0x" + juce::String::toHexString ((int) parameters->codec_tag))
                     + ")";

            if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
                return "its audio stream " + juce::String (index) + " gives " + juce::String (parameters->sample_rate) + " Hz and "
                     + juce::String (parameters->ch_layout.nb_channels) + " channels";

            AudioStream stream;
            stream.index = index;
            stream.decoder.reset (avcodec_alloc_context3 (codec));

            if (stream.decoder == nullptr)
                return "out of memory";

            if (const auto error = avcodec_parameters_to_context (stream.decoder.get(), parameters); error < 0)
                return describeError (error, "its audio stream " + juce::String (index));

            if (const auto error = avcodec_open2 (stream.decoder.get(), codec, nullptr); error < 0)
                return describeError (error, "its audio stream " + juce::String (index));

            // The first stream opened fixes the sample rate and bit depth; bits_per_raw_sample is
            // preferred, bits_per_coded_sample used when it is 0.
            if (facts.sampleRate == 0.0)
            {
                facts.sampleRate = stream.decoder->sample_rate;
                facts.bitsPerSample = parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample
                                                                          : parameters->bits_per_coded_sample;
            }

            // makeConverter() outputs at facts.sampleRate, so a later stream at another rate is
            // resampled to the first one's, keeping sample counts comparable across streams in
            // read().
            if (const auto refusal = makeConverter (stream); refusal.isNotEmpty())
                return refusal;

            stream.numChannels = stream.decoder->ch_layout.nb_channels;
            stream.pending.resize ((size_t) stream.numChannels);

            // Each channel is listed as (container stream index, channel from 1), the order read()
            // fills its channels array.
            for (int c = 1; c <= stream.numChannels; ++c)
                facts.channels.push_back ({ index, c });

            streams.push_back (std::move (stream));
            return {};
        }

        // The same layout goes in and out, so only sample format and rate change, and planar float
        // gives one output plane per pending vector.
        juce::String makeConverter (AudioStream& stream)
        {
            AVChannelLayout layout {};

            // A layout of unspecified order is replaced by FFmpeg's default for that channel
            // count.
            if (stream.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default (&layout, stream.decoder->ch_layout.nb_channels);
            else
                av_channel_layout_copy (&layout, &stream.decoder->ch_layout);

            SwrContext* converter = nullptr;
            auto error = swr_alloc_set_opts2 (&converter, &layout, AV_SAMPLE_FMT_FLTP, (int) facts.sampleRate,
                                              &layout, stream.decoder->sample_fmt, stream.decoder->sample_rate, 0, nullptr);
            // The context is owned by stream.converter before any check, so it is released however
            // this returns.
            stream.converter.reset (converter);
            av_channel_layout_uninit (&layout);

            if (error >= 0)
                error = swr_init (converter);

            return error < 0 ? describeError (error, "its audio stream " + juce::String (stream.index)) : juce::String();
        }

        bool allEnded() const noexcept
        {
            return std::all_of (streams.begin(), streams.end(), [] (const AudioStream& s) { return s.ended; });
        }

        // Counts only streams still decoding; when all have ended the sentinel survives and
        // mostAvailable() is returned instead.
        size_t fewestAvailable() const noexcept
        {
            size_t fewest = std::numeric_limits<size_t>::max();

            for (const auto& stream : streams)
                if (! stream.ended)
                    fewest = std::min (fewest, stream.available());

            return fewest == std::numeric_limits<size_t>::max() ? mostAvailable() : fewest;
        }

        size_t mostAvailable() const noexcept
        {
            size_t most = 0;

            for (const auto& stream : streams)
                most = std::max (most, stream.available());

            return most;
        }

        // Packets of video, data or refused streams find nothing here and are dropped without
        // decoding.
        AudioStream* streamOf (int index) noexcept
        {
            for (auto& stream : streams)
                if (stream.index == index)
                    return &stream;

            return nullptr;
        }

        /** Reads one packet and decodes it; at the end of the file, drains every decoder. */
        bool readPacket()
        {
            const auto error = av_read_frame (context.get(), packet.get());

            // At the end of the input each running decoder gets a null packet, which makes it
            // return its buffered frames and then AVERROR_EOF; later calls reach EOF again and
            // skip ended streams.
            if (error == AVERROR_EOF)
            {
                for (auto& stream : streams)
                    if (! stream.ended)
                        if (! decode (stream, nullptr))
                            return false;

                return true;
            }

            // Any other read error ends reading: read() then returns 0.
            if (error < 0)
            {
                readError = describeError (error, "reading stopped");
                return false;
            }

            bool fine = true;

            if (auto* stream = streamOf (packet->stream_index); stream != nullptr && ! stream->ended)
                fine = decode (*stream, packet.get());

            av_packet_unref (packet.get());
            return fine;
        }

        bool decode (AudioStream& stream, const AVPacket* input)
        {
            auto error = avcodec_send_packet (stream.decoder.get(), input);

            // A damaged packet of a lossy codec is skipped, as players do; the decoder goes on.
            if (error == AVERROR_INVALIDDATA)
                return true;

            // AVERROR_EOF from sending means the decoder was already flushed; the loop below still
            // reports its end.
            if (error < 0 && error != AVERROR_EOF)
            {
                readError = describeError (error, "decoding stream " + juce::String (stream.index));
                return false;
            }

            // Drains every ready frame: EAGAIN means the decoder wants the next packet, EOF means
            // it has nothing left.
            for (;;)
            {
                error = avcodec_receive_frame (stream.decoder.get(), frame.get());

                if (error == AVERROR (EAGAIN))
                    return true;

                if (error == AVERROR_EOF)
                {
                    // With no input, convert() flushes what the converter still buffers before the
                    // stream is marked ended.
                    convert (stream, nullptr, 0);
                    stream.ended = true;
                    return true;
                }

                if (error == AVERROR_INVALIDDATA)
                    continue;

                if (error < 0)
                {
                    readError = describeError (error, "decoding stream " + juce::String (stream.index));
                    return false;
                }

                convert (stream, (const uint8_t**) frame->extended_data, frame->nb_samples);
                av_frame_unref (frame.get());
            }
        }

        // Appends the output for count input samples to each channel's pending vector; a null
        // input with count 0 flushes the converter.
        void convert (AudioStream& stream, const uint8_t** input, int count)
        {
            // An upper bound on the output for count input samples plus what the converter still
            // holds.
            const auto room = swr_get_out_samples (stream.converter.get(), count);

            if (room <= 0)
                return;

            std::vector<uint8_t*> outputs ((size_t) stream.numChannels);
            const auto start = stream.available();

            for (size_t c = 0; c < outputs.size(); ++c)
            {
                // Pointers are taken after the resize, since resizing may move the data; the
                // converter writes straight into the new tail.
                stream.pending[c].resize (start + (size_t) room);
                outputs[c] = reinterpret_cast<uint8_t*> (stream.pending[c].data() + start);
            }

            // A negative result counts as nothing written. Example: 1000 pending, room 1152,
            // written 1024: each channel grows to 2152, then is cut back to 2024.
            const auto written = std::max (0, swr_convert (stream.converter.get(), outputs.data(), room, input, count));

            for (auto& samples : stream.pending)
            {
                samples.resize (start + (size_t) written);

                // Only the new samples are checked: NaN becomes 0 and an infinity becomes the
                // largest finite float of the same sign.
                for (auto i = start; i < samples.size(); ++i)
                    if (! std::isfinite (samples[i]))
                        samples[i] = std::isnan (samples[i]) ? 0.0f : std::copysign (std::numeric_limits<float>::max(), samples[i]);
            }
        }

        Ffmpeg::InputContext context;
        Ffmpeg::Packet packet;
        Ffmpeg::Frame frame;
        std::vector<AudioStream> streams;
    };
}

namespace FfmpegSource
{
    // Returns the source with whyNot empty, or nullptr with whyNot saying why.
    std::unique_ptr<MediaSource> open (const juce::String& url, std::optional<uint64_t> timeReference, juce::String& whyNot)
    {
        Ffmpeg::keepLogQuiet();
        Ffmpeg::clearLogMessage();

        AVFormatContext* raw = nullptr;

        // INVALIDDATA here means no demuxer recognised the content, so it gets its own wording.
        if (const auto error = avformat_open_input (&raw, url.toRawUTF8(), nullptr, nullptr); error < 0)
        {
            whyNot = error == AVERROR_INVALIDDATA ? "not a recording this build reads: its content is no known audio or video format"
                                                  : describeError (error, "cannot be opened");
            return nullptr;
        }

        Ffmpeg::InputContext context (raw);

        // Probing fills in the codec parameters and frame rates that prepare() reads.
        if (const auto error = avformat_find_stream_info (context.get(), nullptr); error < 0)
        {
            whyNot = describeError (error, "its streams cannot be read");
            return nullptr;
        }

        auto source = std::make_unique<Source> (std::move (context), timeReference);
        whyNot = source->prepare();

        if (whyNot.isNotEmpty())
            return nullptr;

        return source;
    }
}
