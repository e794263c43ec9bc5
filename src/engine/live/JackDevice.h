#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "live/JackLibrary.h"
#include "live/LiveMidiOutput.h"

#include <atomic>

//==============================================================================
/**
    A JACK client as an audio output or input, for live timecode.

    JUCE's own JACK device hands the callback only the ports that are connected (so an
    output channel moves when another is unplugged) and keeps no time; this one keeps
    every port in its place, passes the cycle's start on JACK's clock
    (CLOCK_MONOTONIC_RAW) as the callback's host time, reports the ports' playback
    latency, connects where it is told (the first physical playback ports, ports named,
    or nowhere) and says why the server went away.

    A running server is shared: its period and rate are never changed, and the physical
    ports are not fed when another client feeds them already, since two signals mixed on
    one port are read by nobody.
*/
class JackDevice  : public juce::AudioIODevice,
                    private LiveMidiOutput
{
public:
    /** Where the output ports go once open. */
    struct Connections
    {
        bool connect = true;            // outputs; false: wait for the user's connection
        juce::StringArray ports;        // output i goes to ports[i]; empty: the first physical playback ports
        bool connectInputs = true;      // false: wait for the user's connection
        juce::StringArray sources;      // input i comes from sources[i]; empty: the first physical capture ports
    };

    /** Connects to the server `serverName` (empty: the default one) as `clientName`. */
    JackDevice (const juce::String& serverName, const juce::String& clientName, const Connections& connections);
    ~JackDevice() override;

    /** Adds a MIDI output port of that name when the device opens (call before open()). */
    void addMidiOutput (const juce::String& portName)       { midiPortName = portName; }

    /** The MIDI output for the callback to write into, or null without one. */
    LiveMidiOutput* getMidiOutput() noexcept                { return midiPortName.isNotEmpty() ? this : nullptr; }

    /** Why the client could not be opened, or an empty string. */
    juce::String getOpenError() const           { return openError; }

    /** The physical playback ports of the server, in order. */
    juce::StringArray getPhysicalPlaybackPorts() const;

    /** True once one of the ports is connected to something. */
    bool isConnected();

    /** "out_1 -> system:playback_1", one for each connection of the ports now. */
    juce::StringArray describeConnections() const;

    /** The server's name: the one asked for, else $JACK_DEFAULT_SERVER, else "default". */
    juce::String getServerName() const              { return serverName; }

    /** The name the server gave the client (another when the one asked for is taken). */
    juce::String getClientName() const;

    /** Why the server went away ("the JACK server stopped: ..."), or an empty string while
        it runs; known whether or not a callback was playing at the time.
    */
    juce::String getServerStopReason() const;

    /** True when a server of that name (empty: the default) answers. */
    static bool isServerRunning (const juce::String& serverName);

    //==============================================================================
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                  { return ! ports.isEmpty() || ! inputPorts.isEmpty(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override                               { return active; }
    juce::String getLastError() override                    { return lastError; }
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override                       { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override              { return xruns.load(); }

private:
    static int processCallback (jack_nframes_t numFrames, void* arg);
    static int xrunCallback (void* arg);
    static void shutdownCallback (jack_status_t code, const char* reason, void* arg);

    void process (jack_nframes_t numFrames) noexcept;
    bool writeMidi (int sampleOffset, const std::uint8_t* data, int size) noexcept override;
    bool clientUsable() const noexcept              { return client != nullptr && ! serverGone.load(); }
    juce::StringArray connectionsOf (const char* portName) const;
    juce::String connectPorts();

    const JackLibrary* jack = nullptr;      // set once libjack is loaded
    jack_client_t* client = nullptr;
    juce::StringArray getPhysicalPorts (unsigned long direction) const;
    juce::String connectInputs();
    int latencyOf (const juce::Array<jack_port_t*>& list, jack_latency_callback_mode_t mode) const;

    juce::Array<jack_port_t*> ports, inputPorts;
    juce::String midiPortName;
    jack_port_t* midiPort = nullptr;
    void* midiBuffer = nullptr;             // the cycle's, while the callback runs
    jack_nframes_t cycleFrames = 0;
    juce::HeapBlock<float*> channelPointers;
    juce::HeapBlock<const float*> inputPointers;
    const Connections connections;
    const juce::String serverName;
    juce::String openError, lastError;
    bool active = false, activated = false;
    std::atomic<bool> inCallback { false };

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> xruns { 0 };
    std::atomic<bool> serverGone { false };
    char serverStopReason[256] {};          // written once, on libjack's thread, before serverGone

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
};
