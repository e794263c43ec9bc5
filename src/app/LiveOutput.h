#pragma once

#include "live/LiveSession.h"

#include <optional>

//==============================================================================
/**
    The app's live timecode: the output the user chose, and the session playing on it.

    The choice is made on a JUCE AudioDeviceManager, which JUCE's device selector edits;
    it opens its device only while the selector shows. Playing goes through the same
    LiveSession as lintoro-cli play, on the device type and device chosen there: its own
    JACK client keeps each channel on its port and takes JACK's time for each cycle,
    which JUCE's does not.
*/
class LiveOutput
{
public:
    LiveOutput() = default;
    ~LiveOutput();

    /** The manager the selector edits, its device opened: JACK when a server runs, else
        ALSA's default, until the user chooses another.
    */
    juce::AudioDeviceManager& openDeviceManager();

    /** Closes the manager's device once the selector has gone; the choice stays. */
    void releaseDevice();

    /** How the session opens the chosen output. */
    DeviceOptions getDeviceOptions();

    /** How the Read Input window opens the input: on JACK when it is the chosen type (or,
        before any choice, when a server runs), else the chosen ALSA input or ALSA's default.
    */
    InputOptions getInputOptions();

    /** Beside the LTC, from the next start on: MTC (on JACK, the port Lintoro:mtc) and
        Art-Net timecode to a destination.
    */
    void setShowOutputs (bool mtc, std::optional<ArtNetTimecode::Destination> artNet);

    juce::Result start (const LiveSettings& settings);

    /** Asks the player to end after the frame playing now. */
    void requestStop() noexcept                 { session.requestStop(); }

    /** True from start() until poll() has reported the end. */
    bool isActive() const noexcept              { return session.isRunning(); }

    struct Report
    {
        juce::String label;             // the label playing, empty before the first frame
        juce::String device;            // the device and its ports, as the session names them
        juce::int64 framesPlayed = 0;
        double offsetMs = 0.0;          // time of day: where frames leave less where the clock says
        int corrections = 0;            // time of day: re-alignments to the clock
        int underruns = 0;
        bool ended = false;             // the device is closed
        juce::String failure;           // why it ended early, or empty
        juce::String chaseState;        // chasing: locked, freewheeling (seconds left), muted...; else empty
    };

    /** Called a few times a second on the message thread. */
    Report poll();

private:
    LiveSession session;
    LiveSettings playing;
    bool sendMtc = false;
    std::optional<ArtNetTimecode::Destination> artNetDestination;
    std::optional<double> finishedAtMs;
    juce::AudioDeviceManager deviceManager;
    bool managerReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveOutput)
};
