// How long one bulk tick (1000 labels) takes, against the cheapest way of moving the
// same bytes: a memcpy for the in-memory writer, one sequential write for a file.
// Both sides are timed inside every iteration, so each ratio comes from one run
// under the same machine load.

#include "LtcEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
    // The largest frames of all rates, so the most bytes per tick.
    const FrameRateChoice benchRate = FrameRateChoice::fps23976();

    // Long enough that every timed tick is a bulk tick.
    constexpr int jobFrames = 1000000;

    template <typename Work>
    double secondsTaken (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    size_t maxTickBytes (int sampleRate, int bitDepth)
    {
        const auto maxFrameSamples = (size_t) (sampleRate / benchRate.trueFrameRate()) + 2;
        return (size_t) LtcEngine().framesPerTick * maxFrameSamples * (size_t) (bitDepth / 8);
    }

    /** Totals of one benchmark run, turned into the counters every case reports. */
    struct SideBySide
    {
        double measuredSeconds = 0.0;
        double baselineSeconds = 0.0;
        double measuredBytes = 0.0;

        void add (double measured, double baseline, size_t bytes)
        {
            measuredSeconds += measured;
            baselineSeconds += baseline;
            measuredBytes += (double) bytes;
        }

        void report (benchmark::State& state, const std::string& measuredName, const std::string& baselineName) const
        {
            const auto iterations = (double) state.iterations();

            state.counters[measuredName + "_ms"] = measuredSeconds / iterations * 1000.0;
            state.counters[baselineName + "_ms"] = baselineSeconds / iterations * 1000.0;
            state.counters["MB"] = measuredBytes / iterations / 1.0e6;
            state.counters[measuredName + "_vs_" + baselineName + "_ratio"] = measuredSeconds / baselineSeconds;
            state.SetBytesProcessed ((int64_t) measuredBytes);
        }
    };

    /** A plain memcpy between two buffers that are allocated and paged in up front. */
    class CopyBaseline
    {
    public:
        explicit CopyBaseline (size_t capacity)
            : source (capacity, (char) 0x55), destination (capacity, (char) 0)
        {
        }

        double timeCopy (size_t numBytes)
        {
            jassert (numBytes <= source.size());

            return secondsTaken ([&]
            {
                std::memcpy (destination.data(), source.data(), numBytes);
                benchmark::ClobberMemory();
            });
        }

    private:
        std::vector<char> source, destination;
    };

    //==============================================================================
    void tickIntoMemory (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);
        const auto capacity = maxTickBytes (sampleRate, bitDepth);

        // The stream writes into this as fixed external memory, so nothing is reallocated
        // or trimmed. Filled explicitly: a calloc'd block's pages are not yet mapped.
        juce::MemoryBlock wav (capacity + 4096);
        wav.fillWith (0);
        CopyBaseline baseline (capacity);
        LtcEngine engine;
        juce::WavAudioFormat wavFormat;
        SideBySide totals;

        for (auto _ : state)
        {
            auto* stream = new juce::MemoryOutputStream (wav.getData(), wav.getSize());
            engine.startJob (std::unique_ptr<juce::AudioFormatWriter> (wavFormat.createWriterFor (stream, sampleRate, 1,
                                                                                                   bitDepth, {}, 0)),
                             0, jobFrames);
            const auto dataStart = (size_t) stream->getPosition();

            const auto tick = secondsTaken ([&] { engine.processTick (benchRate, sampleRate); });
            const auto bytes = (size_t) stream->getPosition() - dataStart;
            const auto copy = baseline.timeCopy (bytes);

            engine.cancelJob();
            state.SetIterationTime (tick);
            totals.add (tick, copy, bytes);
        }

        totals.report (state, "tick", "memcpy");
    }

    //==============================================================================
    /** The frame lengths of one bulk tick, as the engine works them out. */
    std::vector<int> bulkFrameLengths (int sampleRate)
    {
        LtcEngine engine;
        engine.trueFrameRate = benchRate.trueFrameRate();
        std::vector<int> lengths;

        for (int frame = 0; frame < engine.framesPerTick; ++frame)
            lengths.push_back (engine.computeFrameSamples (LtcEngine::TickKind::bulk, sampleRate, 0));

        return lengths;
    }

    /** JUCE's WAV writer on its own: a tick's frames, already rendered, one write call each,
        then the header update every tick ends with. No tick through that writer can be faster.
    */
    class PrerenderedTick
    {
    public:
        explicit PrerenderedTick (int sampleRate)
            : frameLengths (bulkFrameLengths (sampleRate)),
              samples ((size_t) *std::max_element (frameLengths.begin(), frameLengths.end()),
                       LtcEngine::levelAsWriterInt (1))
        {
        }

        double timeWrite (juce::AudioFormatWriter& writer) const
        {
            const int* channels[] = { samples.data(), nullptr };

            return secondsTaken ([&]
            {
                for (auto length : frameLengths)
                    writer.write (channels, length);

                writer.flush();
            });
        }

    private:
        std::vector<int> frameLengths;
        std::vector<int> samples;
    };

    void writerAloneIntoMemory (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);
        const auto capacity = maxTickBytes (sampleRate, bitDepth);

        juce::MemoryBlock wav (capacity + 4096);
        wav.fillWith (0);
        CopyBaseline baseline (capacity);
        juce::WavAudioFormat wavFormat;
        const PrerenderedTick frames (sampleRate);
        SideBySide totals;

        for (auto _ : state)
        {
            auto* stream = new juce::MemoryOutputStream (wav.getData(), wav.getSize());
            std::unique_ptr<juce::AudioFormatWriter> writer (wavFormat.createWriterFor (stream, sampleRate, 1,
                                                                                        bitDepth, {}, 0));
            const auto dataStart = (size_t) stream->getPosition();
            const auto written = frames.timeWrite (*writer);
            const auto bytes = (size_t) stream->getPosition() - dataStart;
            const auto copy = baseline.timeCopy (bytes);

            state.SetIterationTime (written);
            totals.add (written, copy, bytes);
        }

        totals.report (state, "writer_alone", "memcpy");
    }

    //==============================================================================
    /** One write of a whole tick's bytes into a new file: as fast as the file system takes data. */
    class SequentialWriteBaseline
    {
    public:
        SequentialWriteBaseline (const juce::File& fileToUse, size_t capacity)
            : file (fileToUse), bytes (capacity, (char) 0x55)
        {
        }

        ~SequentialWriteBaseline()
        {
            file.deleteFile();
        }

        double timeWrite (size_t numBytes)
        {
            jassert (numBytes <= bytes.size());

            // A fresh file each time, as the tick gets one.
            file.deleteFile();
            juce::FileOutputStream stream (file);

            // Larger than the stream's buffer, so this goes to the file in one system call.
            // No flush(): on POSIX it calls fsync, which the tick never does.
            return secondsTaken ([&] { stream.write (bytes.data(), numBytes); });
        }

    private:
        juce::File file;
        std::vector<char> bytes;
    };

    juce::File benchFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ".wav", false);
    }

    void tickIntoFile (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);

        const auto tickFile = benchFile ("lintoro-bench-tick");
        SequentialWriteBaseline baseline (benchFile ("lintoro-bench-write"), maxTickBytes (sampleRate, bitDepth));
        LtcEngine engine;
        SideBySide totals;

        // An empty job's file is the header alone: what a tick adds to it is the tick's data.
        if (const auto started = engine.startJob (tickFile, sampleRate, bitDepth, 0, jobFrames); started.failed())
        {
            state.SkipWithError (started.getErrorMessage().toRawUTF8());
            return;
        }

        engine.cancelJob();
        const auto headerBytes = (size_t) tickFile.getSize();

        for (auto _ : state)
        {
            if (const auto started = engine.startJob (tickFile, sampleRate, bitDepth, 0, jobFrames); started.failed())
            {
                state.SkipWithError (started.getErrorMessage().toRawUTF8());
                break;
            }

            const auto tick = secondsTaken ([&] { engine.processTick (benchRate, sampleRate); });
            engine.cancelJob();
            const auto bytes = (size_t) tickFile.getSize() - headerBytes;

            // Deleting drops the tick's pages, so both sides write into a fresh file.
            tickFile.deleteFile();
            const auto write = baseline.timeWrite (bytes);

            state.SetIterationTime (tick);
            totals.add (tick, write, bytes);
        }

        tickFile.deleteFile();
        totals.report (state, "tick", "single_write");
    }

    /** The same frames through the writer the engine makes for a file: its floor on disk. */
    void writerAloneIntoFile (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);

        const auto wavFile = benchFile ("lintoro-bench-writer");
        SequentialWriteBaseline baseline (benchFile ("lintoro-bench-write"), maxTickBytes (sampleRate, bitDepth));
        const PrerenderedTick frames (sampleRate);
        SideBySide totals;

        for (auto _ : state)
        {
            juce::String error;
            juce::FileOutputStream* stream = nullptr;
            auto writer = LtcEngine::createWavWriter (wavFile, sampleRate, bitDepth, error, &stream);

            if (writer == nullptr)
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }

            const auto dataStart = (size_t) stream->getPosition();
            const auto written = frames.timeWrite (*writer);
            const auto bytes = (size_t) stream->getPosition() - dataStart;

            writer.reset();
            wavFile.deleteFile();
            const auto write = baseline.timeWrite (bytes);

            state.SetIterationTime (written);
            totals.add (written, write, bytes);
        }

        wavFile.deleteFile();
        totals.report (state, "writer_alone", "single_write");
    }

    void tickSettings (benchmark::internal::Benchmark* bench)
    {
        bench->ArgNames ({ "rate", "bits" })
             ->Args ({ 48000, 16 })
             ->Args ({ 96000, 24 })
             ->Args ({ 999999, 24 })
             ->UseManualTime()
             ->Unit (benchmark::kMillisecond);
    }
}

BENCHMARK (tickIntoMemory)->Apply (tickSettings);
BENCHMARK (writerAloneIntoMemory)->Apply (tickSettings);
BENCHMARK (tickIntoFile)->Apply (tickSettings);
BENCHMARK (writerAloneIntoFile)->Apply (tickSettings);

BENCHMARK_MAIN();
