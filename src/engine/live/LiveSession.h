#pragma once

#include "live/LivePlayer.h"
#include "live/LiveReader.h"
#include "show/ArtNetTimecode.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

//==============================================================================
/** Which output: a device type and, optionally, a device of that type. */
struct DeviceChoice
{
    enum class Type { jack, alsa };

    Type type = Type::jack;
    juce::String name;          // JACK: the server (empty: the default); ALSA: the device (empty: default)

    /** "jack", "jack:SERVER", "alsa", "alsa:NAME"; nothing for anything else. */
    static std::optional<DeviceChoice> parse (const juce::String& text);

    /** JACK when its default server runs, else ALSA's default device: decided here only. */
    static DeviceChoice systemDefault();

    juce::String describe() const;
};

//==============================================================================
/** Watches, from the owner's thread, whether a device still calls back: a gap of a few
    periods is a stall, counted with its length; one past the timeout is a failure.
*/
class StallWatch
{
public:
    struct Stalls
    {
        int count = 0;
        double longestMs = 0.0;
    };

    void reset (double timeoutMs, int bufferSize, int sampleRate);

    /** Called a few times a second; the failure ("has not asked for audio for N ms") once
        the device has been silent past the timeout, else an empty string.
    */
    juce::String check (juce::int64 callbacks, bool finished);

    Stalls getStalls() const noexcept           { return stalls; }
    bool hasStalledOut() const noexcept         { return stalledOut; }

private:
    double timeoutMs = 2000.0, noticeMs = 100.0, lastProgressMs = 0.0;
    juce::int64 lastCallbacks = -1;
    Stalls stalls;
    bool stalledOut = false;
};

//==============================================================================
/** How the device is opened. */
struct DeviceOptions
{
    std::optional<DeviceChoice> output; // none: DeviceChoice::systemDefault(), when opened
    int sampleRate = 0;                 // 0: the device's own
    int bufferSize = 0;                 // 0: the device's own
    bool connect = true;                // JACK: to the first physical playback ports, or to `ports`
    juce::StringArray ports;            // JACK: output i to ports[i]
    juce::String jackClientName = "Lintoro";
    double stallTimeoutMs = 2000.0;     // a device silent this long has failed
    bool unpaced = false;               // play on an output that takes samples faster than real time

    // Chasing: where the input comes from.
    bool connectInput = true;           // JACK: from the first physical capture port, or from `sources`
    juce::StringArray sources;

    std::optional<ArtNetTimecode::Destination> artNet;     // an ArtTimeCode for every frame, there
};

//==============================================================================
/**
    A LivePlayer on an open device: the part the command line and the app share. The
    owner calls poll() a few times a second on its own thread; it feeds the player what
    may change (latency, time zone, underruns) and returns where the player is.
*/
class LiveSession
{
public:
    LiveSession() = default;
    ~LiveSession();

    /** Opens the device and starts playing; on failure says why, naming the device. */
    juce::Result start (const LiveSettings& settings, const DeviceOptions& options);

    LivePlayer::Status poll();

    /** Why the device stopped under the player (a server that went away, a device that
        no longer calls back), or an empty string while it runs.
    */
    juce::String getFailure() const                 { return failure; }

    /** Asks the player to finish the frame playing now; poll() until it has finished. */
    void requestStop() noexcept;

    /** Closes the device at once. On a stalled server this can block: call it where a
        blocked call does no harm.
    */
    void close();

    using Stalls = StallWatch::Stalls;

    Stalls getStalls() const noexcept               { return stallWatch.getStalls(); }

    /** True when the failure is a device that stopped asking for audio: closing it may block. */
    bool hasStalled() const noexcept                { return stallWatch.hasStalledOut(); }

    bool isRunning() const noexcept                 { return device != nullptr; }
    int getSampleRate() const noexcept              { return sampleRate; }
    int getBufferSize() const noexcept              { return bufferSize; }
    juce::String describeDevice() const             { return deviceDescription; }

    /** Chasing: the last frame that came in, and how many have. */
    std::optional<ReadFrame> getLastInput() const;
    juce::int64 getFramesIn() const;

    /** "JACK port CLIENT:mtc", where MTC goes out. */
    juce::String describeMidiPort() const;

    /** The packets sent to the Art-Net destination so far. */
    juce::int64 getArtNetPackets() const;

    /** True while an unconnected JACK output waits for its first connection. */
    bool isWaitingForConnection() const noexcept    { return waitingForConnection; }

    /** One line per device: type, name, output channels, sample rates, buffer sizes;
        empty when there is none.
    */
    static juce::StringArray listDevices();

private:
    juce::Result openJack (const DeviceChoice& output, const DeviceOptions& options, bool midi);
    juce::Result openAlsa (const DeviceChoice& output, bool withInput);
    juce::String checkPacing (bool unpacedAllowed, bool timeOfDay);
    void startHelper();
    void stopHelper();
    void runHelper();

    std::unique_ptr<juce::AudioIODevice> device;
    std::unique_ptr<LivePlayer> player;
    juce::String failure, deviceDescription;
    int sampleRate = 0, bufferSize = 0;
    bool waitingForConnection = false;
    double stallTimeoutMs = 2000.0;
    StallWatch stallWatch;

    // The player's helper thread: decodes the chased input and sends Art-Net, off the callback.
    std::thread helper;
    std::atomic<bool> helperRunning { false };
    bool helperNeeded = false;
    std::unique_ptr<ArtNetSender> artNetSender;
    FrameRate artNetRate;
    mutable std::mutex helperLock;
    std::optional<ReadFrame> lastInput;
    juce::int64 framesIn = 0, artNetPackets = 0;
    juce::String helperFailure;
};

//==============================================================================
/** How an input is opened for reading. */
struct InputOptions
{
    std::optional<DeviceChoice> device; // none: DeviceChoice::systemDefault(), when opened
    int sampleRate = 0;                 // 0: the device's own
    int bufferSize = 0;                 // 0: the device's own
    int channel = 1;                    // ALSA: the input channel read, from 1 (JACK has one port)
    bool connect = true;                // JACK: from the first physical capture port, or from `sources`
    juce::StringArray sources;
    juce::String jackClientName = "lintoro-cli";
    double stallTimeoutMs = 2000.0;
    bool utc = false;
    bool unpaced = false;               // read an input no clock paces (a file), at its own speed
};

/**
    A LiveReader on an open input. The owner calls poll() a few times a second; it
    decodes what came in and watches the device, as LiveSession does for playing.
*/
class LiveReadSession
{
public:
    LiveReadSession() = default;
    ~LiveReadSession();

    /** Opens the input and starts reading; on failure says why, naming the device. */
    juce::Result start (const InputOptions& options);

    /** Appends the frames read since the last call. */
    void poll (std::vector<ReadFrame>& frames);

    /** Why the input stopped (a server that went away, a device silent past the timeout). */
    juce::String getFailure() const                 { return failure; }
    bool hasStalled() const noexcept                { return stallWatch.hasStalledOut(); }
    StallWatch::Stalls getStalls() const noexcept   { return stallWatch.getStalls(); }

    ReadSummary getSummary() const;

    /** The server and the connections, or the ALSA PCM, with its rate and period. */
    juce::String describeDevice() const             { return deviceDescription; }

    /** Closes the input; on a stalled server this can block. */
    void close();

private:
    std::unique_ptr<juce::AudioIODevice> device;
    std::unique_ptr<LiveReader> reader;
    juce::String failure, deviceDescription;
    StallWatch stallWatch;
};
