#pragma once

#include "live/LivePlayer.h"

#include <memory>
#include <optional>

//==============================================================================
/** Which output: a device type and, optionally, a device of that type. */
struct OutputChoice
{
    enum class Type { jack, alsa };

    Type type = Type::jack;
    juce::String name;          // JACK: the server (empty: the default); ALSA: the device (empty: default)

    /** "jack", "jack:SERVER", "alsa", "alsa:NAME"; nothing for anything else. */
    static std::optional<OutputChoice> parse (const juce::String& text);

    /** JACK when its default server runs, else ALSA's default device. */
    static OutputChoice systemDefault();

    juce::String describe() const;
};

//==============================================================================
/** How the device is opened. */
struct DeviceOptions
{
    OutputChoice output = OutputChoice::systemDefault();
    int sampleRate = 0;                 // 0: the device's own
    int bufferSize = 0;                 // 0: the device's own
    bool connect = true;                // JACK: to the first physical playback ports
    juce::String jackClientName = "Lintoro";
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

    /** Closes the device at once. */
    void close();

    bool isRunning() const noexcept                 { return device != nullptr; }
    int getSampleRate() const noexcept              { return sampleRate; }
    int getBufferSize() const noexcept              { return bufferSize; }
    juce::String describeDevice() const             { return deviceDescription; }

    /** True while an unconnected JACK output waits for its first connection. */
    bool isWaitingForConnection() const noexcept    { return waitingForConnection; }

    /** One line per device: type, name, output channels, sample rates, buffer sizes. */
    static juce::StringArray listDevices();

private:
    std::unique_ptr<juce::AudioIODevice> device;
    std::unique_ptr<LivePlayer> player;
    juce::String failure, deviceDescription;
    int sampleRate = 0, bufferSize = 0;
    juce::int64 lastCallbacks = -1;
    bool waitingForConnection = false;
    double lastProgressMs = 0.0;
};
