// How long one bulk tick (1000 labels) takes, against the cheapest way of moving the
// same bytes: a memcpy for the in-memory writer, one sequential write for a file.
// Both sides are timed inside every iteration, so each ratio comes from one run
// under the same machine load. The writerAlone cases push already rendered frames
// through a writer alone: the least any tick can cost. Into a file that is the
// project's WAV writer, with JUCE's writer beside it for comparison; into memory it
// is JUCE's writer, as the in-memory tests use it.
//
//   lintoro_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "render/LtcEngine.h"
#include "timecode/SignalLevel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
    // The largest frames of all rates, so the most bytes per tick.
    const FrameRate benchRate = FrameRate::fps23976();

    // Long enough that every timed tick is a bulk tick.
    constexpr int jobFrames = 1000000;

    JobSettings jobSettings (int sampleRate, int bitDepth)
    {
        JobSettings settings;
        settings.frameRate = benchRate;
        settings.sampleRate = sampleRate;
        settings.bitDepth = bitDepth;
        settings.durationFrames = jobFrames;
        return settings;
    }

    template <typename Work>
    double secondsTaken (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    size_t maxTickBytes (int sampleRate, int bitDepth)
    {
        const auto maxFrameSamples = (size_t) (sampleRate / benchRate.getEffectiveRate()) + 2;
        return (size_t) LtcEngine().framesPerTick * maxFrameSamples * (size_t) (bitDepth / 8);
    }

    //==============================================================================
    /** One round of a case: the measured side and its baseline, over the same bytes. */
    struct Round
    {
        double measuredSeconds = 0.0;
        double baselineSeconds = 0.0;
        size_t bytes = 0;
        juce::String error;
    };

    /** Runs `playRound` once untimed, then once per iteration, and reports the totals.
        The untimed round pays for buffers and pages the process has not used yet.
    */
    template <typename PlayRound>
    void runSideBySide (benchmark::State& state, const std::string& measuredName,
                        const std::string& baselineName, PlayRound&& playRound)
    {
        auto play = [&] (Round& round)
        {
            round = playRound();

            if (round.error.isEmpty())
                return true;

            state.SkipWithError (round.error.toRawUTF8());
            return false;
        };

        Round round, total;

        if (! play (round))
            return;

        for (auto _ : state)
        {
            if (! play (round))
                return;

            state.SetIterationTime (round.measuredSeconds);
            total.measuredSeconds += round.measuredSeconds;
            total.baselineSeconds += round.baselineSeconds;
            total.bytes += round.bytes;
        }

        const auto iterations = (double) state.iterations();

        state.counters[measuredName + "_ms"] = total.measuredSeconds / iterations * 1000.0;
        state.counters[baselineName + "_ms"] = total.baselineSeconds / iterations * 1000.0;
        state.counters["MB"] = (double) total.bytes / iterations / 1.0e6;
        state.counters[measuredName + "_vs_" + baselineName + "_ratio"] = total.measuredSeconds / total.baselineSeconds;
        state.SetBytesProcessed ((int64_t) total.bytes);
    }

    juce::String describeFailedTick (const LtcEngine::TickResult& result)
    {
        return result.status == LtcEngine::TickResult::Status::running ? juce::String()
                                                                      : "the tick failed: " + result.error;
    }

    //==============================================================================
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

    /** Preallocated, paged-in memory that a fresh WAV writer fills in every round. */
    class MemoryWavTarget
    {
    public:
        explicit MemoryWavTarget (size_t dataCapacity)
            : block (dataCapacity + headerRoom)
        {
            // Filled explicitly: a calloc'd block's pages are not mapped until first written.
            block.fillWith (0);
        }

        std::unique_ptr<juce::AudioFormatWriter> createWriter (int sampleRate, int bitDepth)
        {
            // Fixed external memory: the stream never reallocates or trims it.
            stream = new juce::MemoryOutputStream (block.getData(), block.getSize());
            return std::unique_ptr<juce::AudioFormatWriter> (wavFormat.createWriterFor (stream, sampleRate, 1,
                                                                                        bitDepth, {}, 0));
        }

        size_t position() const     { return (size_t) stream->getPosition(); }

    private:
        static constexpr size_t headerRoom = 4096;

        juce::MemoryBlock block;
        juce::WavAudioFormat wavFormat;
        juce::MemoryOutputStream* stream = nullptr; // owned by the writer
    };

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

    /** Starts a job on `file` and times its first tick into `round`; false if it failed. */
    bool timeFirstTick (Round& round, LtcEngine& engine, const juce::File& file, const JobSettings& settings)
    {
        if (const auto started = engine.startJob (file, settings); started.failed())
        {
            round.error = started.getErrorMessage();
            return false;
        }

        LtcEngine::TickResult result;
        round.measuredSeconds = secondsTaken ([&] { result = engine.processTick(); });
        engine.cancelJob();
        round.error = describeFailedTick (result);
        return round.error.isEmpty();
    }

    juce::File benchFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ".wav", false);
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
                       SignalLevel::appLevelAsWriterInt (1))
        {
        }

        /** The seconds taken, or a negative value if the writer failed. */
        double timeWrite (juce::AudioFormatWriter& writer) const
        {
            const int* channels[] = { samples.data(), nullptr };
            bool ok = true;

            const auto seconds = secondsTaken ([&]
            {
                for (auto length : frameLengths)
                    ok = writer.write (channels, length) && ok;

                ok = writer.flush() && ok;
            });

            return ok ? seconds : -1.0;
        }

        /** The audio bytes one pass writes. */
        size_t dataBytes (int bitDepth) const
        {
            size_t total = 0;

            for (auto length : frameLengths)
                total += (size_t) length;

            return total * (size_t) (bitDepth / 8);
        }

    private:
        std::vector<int> frameLengths;
        std::vector<int> samples;

        /** Takes note of each frame's length and nothing else. */
        class LengthRecorder  : public juce::AudioFormatWriter
        {
        public:
            LengthRecorder (std::vector<int>& lengthsToFill, int rate)
                : juce::AudioFormatWriter (nullptr, "lengths", rate, 1, 32), lengths (lengthsToFill) {}

            bool write (const int**, int numSamples) override   { lengths.push_back (numSamples); return true; }

        private:
            std::vector<int>& lengths;
        };

        /** The lengths of the first bulk tick of a fresh engine's job. */
        static std::vector<int> bulkFrameLengths (int sampleRate)
        {
            std::vector<int> lengths;
            LtcEngine engine;

            if (engine.startJob (std::make_unique<LengthRecorder> (lengths, sampleRate), jobSettings (sampleRate, 16)).wasOk())
                engine.processTick();

            return lengths;
        }
    };

    //==============================================================================
    void tickIntoMemory (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);
        const auto capacity = maxTickBytes (sampleRate, bitDepth);

        MemoryWavTarget wav (capacity);
        CopyBaseline baseline (capacity);
        LtcEngine engine;

        runSideBySide (state, "tick", "memcpy", [&]
        {
            Round round;
            engine.startJob (wav.createWriter (sampleRate, bitDepth), jobSettings (sampleRate, bitDepth));
            const auto dataStart = wav.position();

            LtcEngine::TickResult result;
            round.measuredSeconds = secondsTaken ([&] { result = engine.processTick(); });
            round.error = describeFailedTick (result);
            round.bytes = wav.position() - dataStart;
            round.baselineSeconds = baseline.timeCopy (round.bytes);

            engine.cancelJob();
            return round;
        });
    }

    void writerAloneIntoMemory (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);
        const auto capacity = maxTickBytes (sampleRate, bitDepth);

        MemoryWavTarget wav (capacity);
        CopyBaseline baseline (capacity);
        const PrerenderedTick frames (sampleRate);

        runSideBySide (state, "writer_alone", "memcpy", [&]
        {
            Round round;
            auto writer = wav.createWriter (sampleRate, bitDepth);
            const auto dataStart = wav.position();

            round.measuredSeconds = frames.timeWrite (*writer);
            round.error = round.measuredSeconds < 0.0 ? "the writer failed" : "";
            round.bytes = wav.position() - dataStart;
            round.baselineSeconds = baseline.timeCopy (round.bytes);
            return round;
        });
    }

    void tickIntoFile (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);

        const auto tickFile = benchFile ("lintoro-bench-tick");
        SequentialWriteBaseline baseline (benchFile ("lintoro-bench-write"), maxTickBytes (sampleRate, bitDepth));
        LtcEngine engine;

        // An empty job's file is the header alone: what a tick adds to it is the tick's data.
        if (const auto started = engine.startJob (tickFile, jobSettings (sampleRate, bitDepth)); started.failed())
        {
            state.SkipWithError (started.getErrorMessage().toRawUTF8());
            return;
        }

        engine.cancelJob();
        const auto headerBytes = (size_t) tickFile.getSize();

        runSideBySide (state, "tick", "single_write", [&]
        {
            Round round;

            if (! timeFirstTick (round, engine, tickFile, jobSettings (sampleRate, bitDepth)))
                return round;

            round.bytes = (size_t) tickFile.getSize() - headerBytes;

            // Deleting drops the tick's pages, so both sides write into a fresh file.
            tickFile.deleteFile();
            round.baselineSeconds = baseline.timeWrite (round.bytes);
            return round;
        });

        tickFile.deleteFile();
    }

    /** The writer the engine makes for a file, or JUCE's writer on JUCE's file stream as
        the engine used to make it (16 KB buffer).
    */
    enum class FileWriterKind { engines, juces };

    std::unique_ptr<juce::AudioFormatWriter> createFileWriter (FileWriterKind kind, const juce::File& file,
                                                               int sampleRate, int bitDepth, juce::String& error)
    {
        if (kind == FileWriterKind::engines)
            return WavFileWriter::openFile (file, WavFormat::of (sampleRate, bitDepth), error);

        file.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file, 16384),
                                                                                 sampleRate, 1, bitDepth, {}, 0));
        if (writer == nullptr)
            error = "JUCE's writer could not be made";

        return writer;
    }

    /** The same frames through a writer alone into a fresh file: the floor of a tick on disk. */
    template <FileWriterKind kind>
    void writerAloneIntoFile (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);

        const auto wavFile = benchFile ("lintoro-bench-writer");
        SequentialWriteBaseline baseline (benchFile ("lintoro-bench-write"), maxTickBytes (sampleRate, bitDepth));
        const PrerenderedTick frames (sampleRate);

        runSideBySide (state, "writer_alone", "single_write", [&]
        {
            Round round;
            auto writer = createFileWriter (kind, wavFile, sampleRate, bitDepth, round.error);

            if (writer == nullptr)
                return round;

            round.measuredSeconds = frames.timeWrite (*writer);
            round.error = round.measuredSeconds < 0.0 ? "the writer failed" : "";
            round.bytes = frames.dataBytes (bitDepth);

            writer.reset();
            wavFile.deleteFile();
            round.baselineSeconds = baseline.timeWrite (round.bytes);
            return round;
        });

        wavFile.deleteFile();
    }

    /** A tick into a file against the engine's writer alone taking the same frames. */
    void tickAgainstWriterAloneIntoFile (benchmark::State& state)
    {
        const auto sampleRate = (int) state.range (0);
        const auto bitDepth = (int) state.range (1);

        const auto tickFile = benchFile ("lintoro-bench-tick");
        const auto wavFile = benchFile ("lintoro-bench-writer");
        const PrerenderedTick frames (sampleRate);
        LtcEngine engine;

        runSideBySide (state, "tick", "writer_alone", [&]
        {
            Round round;

            if (! timeFirstTick (round, engine, tickFile, jobSettings (sampleRate, bitDepth)))
                return round;

            round.bytes = frames.dataBytes (bitDepth);
            tickFile.deleteFile();

            if (auto writer = createFileWriter (FileWriterKind::engines, wavFile, sampleRate, bitDepth, round.error))
                round.baselineSeconds = frames.timeWrite (*writer);

            wavFile.deleteFile();
            return round;
        });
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
BENCHMARK (writerAloneIntoFile<FileWriterKind::engines>)->Name ("writerAloneIntoFile")->Apply (tickSettings);
BENCHMARK (writerAloneIntoFile<FileWriterKind::juces>)->Name ("juceWriterAloneIntoFile")->Apply (tickSettings);
BENCHMARK (tickAgainstWriterAloneIntoFile)->Apply (tickSettings);

BENCHMARK_MAIN();
