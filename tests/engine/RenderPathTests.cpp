/*
 * Checks two render paths of the LTC engine against each other, and checks that the live renderer
 * allocates nothing. The global operator new is replaced so that a test can count the heap
 * allocations of its own thread while a flag is set. The first test renders each case twice: once
 * through WavFileWriter, which gets frames already in the file's format, and once through JUCE's
 * WAV writer fed samples. It then compares the two files byte for byte, after withoutSpeakers is
 * applied to JUCE's. The second test drives LiveLtcRenderer frame by frame with the job's frame
 * words and lengths, and compares its output with a captured job sample by sample.
 */
#include <gtest/gtest.h>

#include "render/JobFrameWord.h"
#include "render/LiveLtcRenderer.h"
#include "timecode/SampleClock.h"
#include "helpers/EngineHarness.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
    // Counts the allocations of the thread that asks for it; the others go unseen.
    thread_local bool countingAllocations = false;
    // The test resets this to zero after each check, so one case's count never carries into the
    // next.
    thread_local int allocationsSeen = 0;

    // Which optional field a case sets on top of the job: nothing, user bits or a date.
    enum class Extra { none, userBits, date };
}

// Out of line, so the compiler never sees malloc and free meet a new-expression.
__attribute__ ((noinline)) void* operator new (std::size_t size)
{
    // Only the flagged thread counts. The flag and the counter are both thread_local, so
    // allocations on other threads change neither.
    if (countingAllocations)
        ++allocationsSeen;

    // A zero-byte request asks malloc for one byte. malloc (0) may return null, and null here
    // would be taken for failure and throw.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    // On failure this throws, as a replaceable operator new must, rather than returning null.
    throw std::bad_alloc();
}

// Every form of delete must hand memory back to free, because the new above takes it from malloc.
__attribute__ ((noinline)) void operator delete (void* p) noexcept                 { std::free (p); }
// The sized form ignores the size, which free does not need.
__attribute__ ((noinline)) void operator delete (void* p, std::size_t) noexcept    { std::free (p); }

//==============================================================================
TEST (RenderPaths, FramesInTheFilesFormatAreTheBytesJucesWriterMakesOfTheSamples)
{
    // The engine's own file path (frames made straight in the file's format) against the
    // same job handed as 32-bit samples to JUCE's WAV writer.
    struct Case { int bits, channels, ltcChannel; FrameRate rate; int sampleRate; std::optional<double> level;
                  // bufferBytes sizes WavFileWriter's buffer; small values make frames straddle
                  // buffer boundaries.
                  Extra extra; JobSettings::Timing timing; size_t bufferBytes; int durationFrames; };
    using T = JobSettings::Timing;
    // The cases cover 8, 16 and 24 bits and one to eight channels, with the LTC on the first, a
    // middle or the last channel. They use odd sample rates such as 10001 and 999999, and buffers
    // from 64 bytes up. In the last case a frame at 999999 Hz and 23.976 fps is about 41708
    // samples; times 8 channels times 3 bytes, that is about 1,000,992 bytes, ten times the
    // 100000-byte buffer.
    const Case cases[] = {
        { 8,  1, 1, FrameRate::fps24(),     44100,  {},     Extra::none,     T::exact,   1 << 20, 1100 },
        { 16, 1, 1, FrameRate::fps2997Df(), 48000,  {},     Extra::userBits, T::chunked, 1 << 20, 1100 },
        { 24, 1, 1, FrameRate::fps23976(),  96000,  -18.0,  Extra::none,     T::exact,   1000,    1100 },
        { 24, 1, 1, FrameRate::fps25(),     999999, {},     Extra::date,     T::chunked, 1 << 20, 60 },
        { 8,  1, 1, FrameRate::fps30(),     10001,  -40.0,  Extra::none,     T::exact,   64,      1100 },
        { 16, 2, 2, FrameRate::fps2997Nd(), 44100,  {},     Extra::none,     T::chunked, 4096,    1100 },
        { 24, 3, 1, FrameRate::fps24(),     48000,  -6.0,   Extra::userBits, T::exact,   1 << 20, 300 },
        { 16, 4, 3, FrameRate::fps25(),     22050,  {},     Extra::date,     T::exact,   1 << 20, 300 },
        { 8,  5, 5, FrameRate::fps23976(),  44100,  {},     Extra::none,     T::chunked, 999,     300 },
        { 24, 6, 4, FrameRate::fps30(),     48000,  -20.5,  Extra::none,     T::exact,   1 << 20, 300 },
        { 16, 7, 1, FrameRate::fps2997Df(), 96000,  {},     Extra::userBits, T::exact,   5000,    300 },
        { 24, 8, 8, FrameRate::fps23976(),  999999, {},     Extra::none,     T::exact,   100000,  8 },   // a frame larger than the buffer
    };

    // One folder serves all cases. The two file names are reused, which is why JUCE's file is
    // deleted each time.
    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + "-bit, channel " + juce::String (c.ltcChannel) + " of " + juce::String (c.channels)
                      + ", " + c.rate.getShortName() + " at " + juce::String (c.sampleRate));

        // The job starts at 23:59:59:00, so every case longer than one second runs past the last
        // label of the day.
        auto settings = jobOf (c.rate, c.sampleRate, TimecodeMath::labelToFrameIndex ({ 23, 59, 59, 0 }, c.rate.baseRate),
                               c.durationFrames, c.bits);
        settings.numChannels = c.channels;
        settings.ltcChannel = c.ltcChannel;
        settings.levelDbfs = c.level;
        settings.timing = c.timing;

        if (c.extra == Extra::userBits)
            settings.userBits = UserBits::fromHex ("0123ABCD");
        else if (c.extra == Extra::date)
            settings.date = LtcDate { { 2024, 2, 29 }, 60 };

        // An empty string means the settings are accepted. A case refused here would test nothing.
        ASSERT_EQ (settings.findProblem(), "");

        const auto ours = temp.file ("bytes.wav");
        const auto juces = temp.file ("samples.wav");
        juces.deleteFile(); // JUCE's stream appends to an existing file

        {
            WavFileWriter::Options options;
            options.format = WavFormat::of (c.sampleRate, c.bits, c.channels);
            options.bufferBytes = c.bufferBytes;
            auto created = WavFileWriter::createForFile (ours, options);
            ASSERT_NE (created.writer, nullptr) << created.error;

            // The engine and writer live inside the braces, so both are destroyed before the
            // file's bytes are read below.
            LtcEngine engine;
            ASSERT_TRUE (engine.startJob (std::move (created.writer), settings).wasOk());
            runJobToEnd (engine);
        }

        {
            juce::WavAudioFormat format;
            // Same settings, but JUCE's writer gets the samples; its output stream is buffered at
            // 16384 bytes.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (juces, 16384),
                                                                                     c.sampleRate, (unsigned int) c.channels,
                                                                                     c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);

            LtcEngine engine;
            ASSERT_TRUE (engine.startJob (std::move (writer), settings).wasOk());
            runJobToEnd (engine);
        }

        const auto ourBytes = bytesOf (ours);
        // The size floor keeps two empty or header-only files from passing as equal.
        ASSERT_GT (ourBytes.getSize(), 1000u);
        // withoutSpeakers is applied to JUCE's file only, given the channel count, before the byte
        // comparison.
        EXPECT_TRUE (ourBytes == withoutSpeakers (bytesOf (juces), c.channels));
    }
}

//==============================================================================
TEST (RenderPaths, LiveFramesFollowTheJobsSignalWithoutAllocating)
{
    // The live renderer fed the job's words and exact frame lengths gives the job's
    // waveform: the same level changes at the same samples, at the float level asked for.
    struct Case { FrameRate rate; int sampleRate; std::optional<double> level; float high; };
    // high is the expected amplitude. It is 0.8 when no level is set and 10^(dB/20) otherwise: -18
    // dBFS gives about 0.1259 and -3 about 0.7079.
    const Case cases[] = {
        { FrameRate::fps2997Df(), 48000, {}, 0.8f },
        { FrameRate::fps23976(), 44100, -18.0, (float) std::pow (10.0, -18.0 / 20.0) },
        { FrameRate::fps25(), 96000, -3.0, (float) std::pow (10.0, -3.0 / 20.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName() + " at " + juce::String (c.sampleRate));
        // 200 frames from 00:00:58:00 cross the minute mark, where 29.97 drop-frame skips labels.
        auto settings = jobOf (c.rate, c.sampleRate, TimecodeMath::labelToFrameIndex ({ 0, 0, 58, 0 }, c.rate.baseRate), 200);
        settings.levelDbfs = c.level;
        settings.userBits = UserBits::fromHex ("89ABCDEF");

        LtcEngine engine;
        const auto job = captureJob (engine, settings);
        ASSERT_FALSE (job.samples.empty());

        LiveLtcRenderer renderer;
        renderer.prepare (settings, c.sampleRate);
        // The min in the copy below keeps each frame's copy inside this buffer.
        std::vector<float> live (job.samples.size() + 1, 0.0f);
        // Scratch for one frame, larger than any frame here; the longest, 25 fps at 96000 Hz, is
        // 3840 samples.
        std::vector<float> frame (100000, 0.0f);
        size_t position = 0;
        juce::int64 framesRendered = 0;
        LtcFrameWord::Bits bits {};

        // Counting starts only after every buffer above is allocated. Any count therefore comes
        // from the label math, toBits, the frame lengths or renderFrame inside the loop.
        countingAllocations = true;

        for (int n = settings.startFrame; n < settings.startFrame + settings.durationFrames; ++n)
        {
            const auto label = TimecodeMath::frameIndexToLabel (n, c.rate.baseRate);

            // Dropped labels produce no frame, so they neither add samples nor advance
            // framesRendered.
            if (TimecodeMath::isDroppedLabel (label, c.rate.isDropFrame()))
                continue;

            JobFrameWord::toBits (settings, n, label, bits);
            // The length comes from the count of frames rendered so far, not from n, so skipped
            // labels don't shift it. At 48000 Hz and 29.97 fps the lengths average 1601.6 samples,
            // so whole-sample lengths must differ from frame to frame.
            const int length = SampleClock::exactFrameLength (c.rate, c.sampleRate, framesRendered++);
            renderer.renderFrame (bits, length, frame.data());
            // Copies only what fits, while position still advances by the full length, so the size
            // check below sees any overrun.
            std::copy_n (frame.begin(), std::min ((size_t) length, live.size() - position), live.begin() + (std::ptrdiff_t) position);
            position += (size_t) length;
        }

        countingAllocations = false;
        // Any allocation inside the loop fails the case; the counter is then reset for the next
        // case.
        EXPECT_EQ (allocationsSeen, 0);
        allocationsSeen = 0;

        // The live frames must add up to exactly the job's sample count.
        ASSERT_EQ (position, job.samples.size());

        // The job's samples are compared by sign only. Each live sample must be +high where the
        // job's is positive and -high otherwise, zero included.
        for (size_t i = 0; i < job.samples.size(); ++i)
            ASSERT_EQ (live[i], job.samples[i] > 0 ? c.high : -c.high) << "sample " << i;
    }
}
