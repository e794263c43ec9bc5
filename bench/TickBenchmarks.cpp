// How long one bulk tick (1000 labels) takes, against the cheapest way of moving the
// same bytes: a memcpy for the in-memory writer, one sequential write for a file.
// Both sides are timed inside every iteration, so each ratio comes from one run
// under the same machine load.

#include "LtcEngine.h"

#include <benchmark/benchmark.h>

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
        double tickSeconds = 0.0;
        double baselineSeconds = 0.0;
        double tickBytes = 0.0;

        void add (double tick, double baseline, size_t bytes)
        {
            tickSeconds += tick;
            baselineSeconds += baseline;
            tickBytes += (double) bytes;
        }

        void report (benchmark::State& state, const std::string& baselineName) const
        {
            const auto iterations = (double) state.iterations();

            state.counters["tick_ms"] = tickSeconds / iterations * 1000.0;
            state.counters[baselineName + "_ms"] = baselineSeconds / iterations * 1000.0;
            state.counters["tick_MB"] = tickBytes / iterations / 1.0e6;
            state.counters["tick_vs_" + baselineName + "_ratio"] = tickSeconds / baselineSeconds;
            state.SetBytesProcessed ((int64_t) tickBytes);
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

        totals.report (state, "memcpy");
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
            return secondsTaken ([&]
            {
                stream.write (bytes.data(), numBytes);
                stream.flush();
            });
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
        totals.report (state, "single_write");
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
BENCHMARK (tickIntoFile)->Apply (tickSettings);

BENCHMARK_MAIN();
