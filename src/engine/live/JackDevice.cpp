/*
 * Runs a JUCE audio device on a JACK server through the JackLibrary wrapper. The constructor loads
 * the library, joins the server without starting one, and registers process, xrun and shutdown
 * callbacks. open() then registers input, output and optional MIDI ports, activates the client and
 * wires the ports. start() publishes a JUCE callback that process() calls once per JACK cycle, and
 * stop() withdraws it and waits on the shared inCallback flag until no cycle is still inside it.
 * The sample rate and period belong to the server, so this device can only accept them, never set
 * them.
 */
#include "live/JackDevice.h"

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
    // An empty request falls back to JACK_DEFAULT_SERVER, then to "default". The variable counts
    // as unset when it is empty, so with it unset or empty, "" resolves to "default".
    juce::String resolveServerName (const juce::String& asked)
    {
        if (asked.isNotEmpty())
            return asked;

        const auto* fromEnvironment = std::getenv ("JACK_DEFAULT_SERVER");
        return fromEnvironment != nullptr && *fromEnvironment != 0 ? juce::String::fromUTF8 (fromEnvironment) : juce::String ("default");
    }

    // The status bits are tested in order, so a status with both JackServerFailed and
    // JackNameNotUnique is reported as a missing server. Any other failure shows the raw bits in
    // hex.
    juce::String describeOpenFailure (jack_status_t status, const juce::String& serverName)
    {
        const auto server = "JACK server \"" + resolveServerName (serverName) + "\"";

        if ((status & JackServerFailed) != 0 || (status & JackServerError) != 0)
            return server + " is not running (no answer from it)";

        if ((status & JackVersionError) != 0)
            return server + " speaks another protocol version";

        if ((status & JackNameNotUnique) != 0)
            return "a JACK client of that name already exists";

        return "could not join " + server + " (status 0x" + juce::String::toHexString ((int) status) + ")";
    }

    // JackNoStartServer means a missing server is reported, never launched. JackServerName is
    // passed only with a name, because libjack reads the extra name argument only when that flag
    // is set. status is zeroed first, so no earlier value survives into the result.
    jack_client_t* openClient (const JackLibrary& jack, const juce::String& serverName, const juce::String& clientName,
                               jack_status_t& status)
    {
        // A failure is told from the status, with its reason: libjack's own lines about a
        // missing server would only say it again, less clearly.
        const auto previousHandler = *jack.errorCallback;
        jack.setErrorFunction ([] (const char*) {});

        status = {};
        auto* client = serverName.isEmpty()
                         ? jack.clientOpen (clientName.toRawUTF8(), JackNoStartServer, &status)
                         : jack.clientOpen (clientName.toRawUTF8(), (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                            serverName.toRawUTF8());
        // Restored whether or not the open succeeded, so the silence covers this one call only.
        jack.setErrorFunction (previousHandler);
        return client;
    }

    // Owns the null-terminated name array that libjack returns and frees it with the library's own
    // free when it leaves scope, early returns included. A null array frees nothing.
    struct PortList
    {
        PortList (const JackLibrary& j, const char** p) : jack (j), names (p) {}
        ~PortList()     { if (names != nullptr) jack.free (names); }

        const JackLibrary& jack;
        const char** names;
    };
}

//==============================================================================
JackDevice::JackDevice (const juce::String& server, const juce::String& clientName, const Connections& wanted)
    : juce::AudioIODevice (resolveServerName (server), "JACK"),
      connections (wanted),
      serverName (resolveServerName (server))
{
    // On every failure here, client stays null and openError holds the reason, which open() later
    // returns.
    jack = JackLibrary::load (openError);

    if (jack == nullptr)
        return;

    jack_status_t status {};
    // The request is passed as given rather than resolved, so an empty one leaves libjack to
    // choose its own default server.
    client = openClient (*jack, server, clientName, status);

    if (client == nullptr)
    {
        openError = describeOpenFailure (status, server);
        return;
    }

    // The process callback cannot run until open() activates the client.
    jack->setProcessCallback (client, processCallback, this);
    jack->setXrunCallback (client, xrunCallback, this);
    jack->onInfoShutdown (client, shutdownCallback, this);
}

JackDevice::~JackDevice()
{
    // close() withdraws the callback and unregisters the ports before the client itself is closed.
    close();

    // A server that went away takes the client with it: nothing is left to close, and a
    // call into a dead client could block.
    if (clientUsable())
        jack->clientClose (client);
}

// Opens a throwaway client and closes it at once. It returns false both when the library cannot be
// loaded and when no server answers, and the error text is dropped.
bool JackDevice::isServerRunning (const juce::String& serverName)
{
    juce::String error;
    const auto* jack = JackLibrary::load (error);
    jack_status_t status {};

    if (jack == nullptr)
        return false;

    // Named for this process: libjack makes a client's notification socket from its name
    // alone, so two probes of one name on two servers at once would break each other's join.
    const auto probeName = "lintoro-probe-" + juce::String ((int) ::getpid());

    if (auto* probe = openClient (*jack, serverName, probeName, status))
    {
        jack->clientClose (probe);
        return true;
    }

    return false;
}

// The direction is JACK's flag as seen from the physical port. JackPortIsInput gives playback
// sinks and JackPortIsOutput gives capture sources. The list is empty without a usable client.
juce::StringArray JackDevice::getPhysicalPorts (unsigned long direction) const
{
    juce::StringArray names;

    if (! clientUsable())
        return names;

    const PortList list (*jack, jack->getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | direction));

    for (auto** port = list.names; port != nullptr && *port != nullptr; ++port)
        names.add (*port);

    return names;
}

juce::StringArray JackDevice::getPhysicalPlaybackPorts() const
{
    return getPhysicalPorts (JackPortIsInput);
}

//==============================================================================
juce::StringArray JackDevice::getOutputChannelNames()
{
    // One port for each physical output, and at least two, so a second channel can be patched by hand.
    juce::StringArray names;
    const int count = juce::jmax (2, getPhysicalPlaybackPorts().size());

    for (int i = 1; i <= count; ++i)
        names.add ("out_" + juce::String (i));

    return names;
}

juce::StringArray JackDevice::getInputChannelNames()
{
    juce::StringArray names;
    // Capture inputs follow the same rule: at least two, counted from the physical sources.
    const int count = juce::jmax (2, getPhysicalPorts (JackPortIsOutput).size());

    for (int i = 1; i <= count; ++i)
        names.add ("in_" + juce::String (i));

    return names;
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    // The server's rate is the only one.
    if (! clientUsable())
        return {};

    return { (double) jack->getSampleRate (client) };
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    // This list is only offered. open() refuses any size other than the server's period.
    return { 16, 32, 64, 128, 256, 512, 1024, 2048, 4096 };
}

int JackDevice::getDefaultBufferSize()
{
    // The server's period, or 0 without a usable client.
    return getCurrentBufferSizeSamples();
}

int JackDevice::getCurrentBufferSizeSamples()
{
    return clientUsable() ? (int) jack->getBufferSize (client) : 0;
}

double JackDevice::getCurrentSampleRate()
{
    return clientUsable() ? (double) jack->getSampleRate (client) : 0.0;
}

juce::BigInteger JackDevice::getActiveOutputChannels() const
{
    juce::BigInteger channels;
    // Bits 0 to n-1 for the registered ports, so the set is empty until open() succeeds.
    channels.setRange (0, ports.size(), true);
    return channels;
}

juce::BigInteger JackDevice::getActiveInputChannels() const
{
    juce::BigInteger channels;
    channels.setRange (0, inputPorts.size(), true);
    return channels;
}

// Takes the largest range maximum across the ports: with maxima of 256 and 512 it gives 512. It
// gives 0 with no ports or no client.
int JackDevice::latencyOf (const juce::Array<jack_port_t*>& list, jack_latency_callback_mode_t mode) const
{
    if (! clientUsable())
        return 0;

    jack_nframes_t latency = 0;

    for (auto* port : list)
    {
        jack_latency_range_t range {};
        jack->portGetLatencyRange (port, mode, &range);
        latency = juce::jmax (latency, range.max);
    }

    return (int) latency;
}

int JackDevice::getOutputLatencyInSamples()
{
    return latencyOf (ports, JackPlaybackLatency);
}

int JackDevice::getInputLatencyInSamples()
{
    return latencyOf (inputPorts, JackCaptureLatency);
}

//==============================================================================
juce::String JackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                     double sampleRate, int bufferSizeSamples)
{
    // Closing first releases the ports of an earlier open. Clearing lastError lets a success leave
    // it empty.
    close();
    lastError.clear();

    // The reason from construction comes first. Otherwise a client made earlier has been lost to a
    // server shutdown.
    if (! clientUsable())
        return lastError = openError.isNotEmpty() ? openError : juce::String ("the JACK server has gone away");

    const auto serverRate = jack->getSampleRate (client);

    const auto serverPeriod = jack->getBufferSize (client);
    const auto serverValues = " (JACK server \"" + serverName + "\" runs at " + juce::String (serverRate) + " Hz with a period of "
                              + juce::String (serverPeriod) + " frames, for every client; they are set when it starts)";

    // The server is shared: another rate or period would change what every other client hears.
    if (sampleRate > 0 && juce::roundToInt (sampleRate) != (int) serverRate)
        return lastError = "a rate of " + juce::String (juce::roundToInt (sampleRate)) + " Hz cannot be used" + serverValues;

    // A request of zero or less means the server's value. With a 256-frame period, 0 passes and
    // 512 is refused, and the rate is checked the same way.
    if (bufferSizeSamples > 0 && (jack_nframes_t) bufferSizeSamples != serverPeriod)
        return lastError = "a buffer of " + juce::String (bufferSizeSamples) + " frames cannot be used" + serverValues;

    // Counts come from the highest set bit, so gaps still get ports: inputs {0, 3} register in_1
    // to in_4. Outputs may be zero when there are inputs, but with no inputs at least one out_1 is
    // made.
    const int inputCount = inputChannels.getHighestBit() + 1;
    const int count = juce::jmax (inputCount > 0 ? 0 : 1, outputChannels.getHighestBit() + 1);

    for (int i = 1; i <= inputCount; ++i)
    {
        auto* port = jack->portRegister (client, ("in_" + juce::String (i)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (port == nullptr)
        {
            close();
            return lastError = "JACK could not make the port in_" + juce::String (i);
        }

        inputPorts.add (port);
    }

    // Both pointer arrays are allocated here, off the audio thread, with room for at least one
    // entry. process() then only overwrites entries in them.
    inputPointers.calloc ((size_t) juce::jmax (1, inputCount));

    for (int i = 1; i <= count; ++i)
    {
        auto* port = jack->portRegister (client, ("out_" + juce::String (i)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsOutput, 0);

        if (port == nullptr)
        {
            close();
            return lastError = "JACK could not make the port out_" + juce::String (i);
        }

        ports.add (port);
    }

    channelPointers.calloc ((size_t) juce::jmax (1, count));

    // A MIDI output port is registered only when midiPortName is not empty.
    if (midiPortName.isNotEmpty())
    {
        midiPort = jack->portRegister (client, midiPortName.toRawUTF8(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);

        if (midiPort == nullptr)
        {
            close();
            return lastError = "JACK could not make the MIDI port " + midiPortName;
        }
    }

    // Running silent from here: the connections, and with them the latency, are known
    // before a callback hears of the device.
    if (const int error = jack->activate (client); error != 0)
    {
        close();
        return lastError = "JACK would not start the client (error " + juce::String (error) + ")";
    }

    // This is set before connecting so that the failure path's close() deactivates the client.
    activated = true;

    // A failed connection tears everything down, so the device stays closed rather than half
    // wired.
    if (const auto error = connectPorts(); error.isNotEmpty())
    {
        close();
        return lastError = error;
    }

    return {};
}

// Names every port connected to portName, or nothing when no port of that name exists.
juce::StringArray JackDevice::connectionsOf (const char* portName) const
{
    juce::StringArray names;

    if (auto* port = jack->portByName (client, portName))
    {
        const PortList list (*jack, jack->portGetAllConnections (client, port));

        for (auto** connected = list.names; connected != nullptr && *connected != nullptr; ++connected)
            names.add (*connected);
    }

    return names;
}

// Pairs sources with in_1, in_2, and so on by index. With none named, the physical capture ports
// serve as sources. EEXIST counts as success, so an existing connection is not an error.
juce::String JackDevice::connectInputs()
{
    const auto sources = connections.sources.isEmpty() ? getPhysicalPorts (JackPortIsOutput) : connections.sources;

    // Only a named list is checked against the input count. Physical sources beyond it are simply
    // left unconnected.
    if (connections.sources.size() > inputPorts.size())
        return juce::String (connections.sources.size()) + " ports were named for " + juce::String (inputPorts.size()) + " input(s)";

    for (int i = 0; i < juce::jmin (inputPorts.size(), sources.size()); ++i)
    {
        if (jack->portByName (client, sources[i].toRawUTF8()) == nullptr)
            return "JACK server \"" + serverName + "\" has no port \"" + sources[i] + "\"";

        if (const int error = jack->connect (client, sources[i].toRawUTF8(), jack->portName (inputPorts[i])); error != 0 && error != EEXIST)
            return "JACK would not connect \"" + sources[i] + "\" to " + juce::String (jack->portName (inputPorts[i])) + " (is it an output?)";
    }

    return {};
}

juce::String JackDevice::connectPorts()
{
    // Inputs are wired first, and an error there stops before any output is touched.
    if (! inputPorts.isEmpty() && connections.connectInputs)
        if (const auto error = connectInputs(); error.isNotEmpty())
            return error;

    if (! connections.connect || ports.isEmpty())
        return {};

    // With fewer names than output ports, the remaining ports stay unconnected.
    if (! connections.ports.isEmpty())
    {
        if (connections.ports.size() > ports.size())
            return juce::String (connections.ports.size()) + " ports were named for " + juce::String (ports.size()) + " output channel(s)";

        // Exactly where the user said, fed by others or not: mixing is then asked for.
        for (int i = 0; i < connections.ports.size(); ++i)
        {
            const auto& target = connections.ports[i];
            auto* port = jack->portByName (client, target.toRawUTF8());

            if (port == nullptr)
                return "JACK server \"" + serverName + "\" has no port \"" + target + "\"";

            if (const int error = jack->connect (client, jack->portName (ports[i]), target.toRawUTF8()); error != 0 && error != EEXIST)
                return "JACK would not connect " + juce::String (jack->portName (ports[i])) + " to \"" + target + "\" (is it an input?)";
        }

        return {};
    }

    // Without names, out_1 goes to the first physical playback port, out_2 to the second, and so
    // on up to the shorter list. Two ports and eight physical sinks connect two pairs.
    const auto physical = getPhysicalPlaybackPorts();
    const int count = juce::jmin (ports.size(), physical.size());
    juce::StringArray taken;

    for (int i = 0; i < count; ++i)
        if (const auto feeders = connectionsOf (physical[i].toRawUTF8()); ! feeders.isEmpty())
            taken.add (physical[i] + " is fed by " + feeders.joinIntoString (", "));

    // Two signals summed on one port are read by nobody: leave the port to the one feeding it.
    if (! taken.isEmpty())
        return taken.joinIntoString ("; ") + "; nothing was connected: name the ports to play into";

    for (int i = 0; i < count; ++i)
        jack->connect (client, jack->portName (ports[i]), physical[i].toRawUTF8());

    return {};
}

// One line per connection in signal order, "source -> sink", with the inputs first.
juce::StringArray JackDevice::describeConnections() const
{
    juce::StringArray lines;

    if (! clientUsable())
        return lines;

    for (auto* port : inputPorts)
        for (const auto& other : connectionsOf (jack->portName (port)))
            lines.add (other + " -> " + juce::String (jack->portName (port)));

    for (auto* port : ports)
        for (const auto& other : connectionsOf (jack->portName (port)))
            lines.add (juce::String (jack->portName (port)) + " -> " + other);

    return lines;
}

juce::String JackDevice::getClientName() const
{
    return clientUsable() ? juce::String::fromUTF8 (jack->getClientName (client)) : juce::String();
}

void JackDevice::close()
{
    // Stopping first means no callback is running while the ports are removed.
    stop();

    if (activated && clientUsable())
        jack->deactivate (client);

    activated = false;

    if (clientUsable())
    {
        for (auto* port : ports)
            jack->portUnregister (client, port);

        for (auto* port : inputPorts)
            jack->portUnregister (client, port);

        if (midiPort != nullptr)
            jack->portUnregister (client, midiPort);
    }

    // These are cleared even without a usable client, so the handles of a server that has gone are
    // dropped without being unregistered.
    midiPort = nullptr;

    ports.clear();
    inputPorts.clear();
}

// audioDeviceAboutToStart runs before the pointer is published, so process() never calls into a
// callback that is not yet prepared.
void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! clientUsable() || ! isOpen() || newCallback == nullptr)
        return;

    stop();
    newCallback->audioDeviceAboutToStart (this);
    callback.store (newCallback);
    active = true;
}

void JackDevice::stop()
{
    if (! active)
        return;

    active = false;
    // The exchange clears the pointer that process() reads once per cycle, and hands back the old
    // one so it can be told to stop.
    auto* old = callback.exchange (nullptr);

    // A cycle may still be inside the old callback: after this wait it never is again.
    while (inCallback.load())
        std::this_thread::yield();

    if (old != nullptr)
        old->audioDeviceStopped();
}

// True as soon as any registered port, output or input, has at least one connection.
bool JackDevice::isConnected()
{
    if (! clientUsable())
        return false;

    for (auto* port : ports)
        if (jack->portConnected (port) > 0)
            return true;

    for (auto* port : inputPorts)
        if (jack->portConnected (port) > 0)
            return true;

    return false;
}

//==============================================================================
int JackDevice::processCallback (jack_nframes_t numFrames, void* arg)
{
    // Returning 0 tells JACK that the cycle succeeded, so the client stays active.
    static_cast<JackDevice*> (arg)->process (numFrames);
    return 0;
}

void JackDevice::process (jack_nframes_t numFrames) noexcept
{
    // Port buffers are fetched every cycle, because JACK's buffer for a port is valid only for the
    // cycle it was fetched in.
    const int count = ports.size();
    const int inputCount = inputPorts.size();

    for (int i = 0; i < count; ++i)
        channelPointers[i] = static_cast<float*> (jack->portGetBuffer (ports.getUnchecked (i), numFrames));

    for (int i = 0; i < inputCount; ++i)
        inputPointers[i] = static_cast<const float*> (jack->portGetBuffer (inputPorts.getUnchecked (i), numFrames));

    // The MIDI buffer is cleared before anything is written to it. cycleFrames bounds the offsets
    // that writeMidi() accepts.
    if (midiPort != nullptr)
    {
        midiBuffer = jack->portGetBuffer (midiPort, numFrames);
        jack->midiClearBuffer (midiBuffer);
        cycleFrames = numFrames;
    }

    // The flag is raised before the pointer is read. Because stop() clears the pointer first and
    // then waits on this flag, a cycle that read the old pointer is always seen as still inside
    // it.
    inCallback.store (true);
    auto* current = callback.load();

    if (current == nullptr)
    {
        // With no callback, the outputs are zeroed so that JACK does not play whatever the buffers
        // last held.
        for (int i = 0; i < count; ++i)
            std::fill_n (channelPointers[i], numFrames, 0.0f);

        inCallback.store (false);
        return;
    }

    // The cycle's first frame on JACK's clock: the time its filter gives, free of the
    // scheduler's wake-up delay.
    jack_nframes_t currentFrames = 0;
    jack_time_t currentMicros = 0, nextMicros = 0;
    float periodMicros = 0.0f;
    jack->getCycleTimes (client, &currentFrames, &currentMicros, &nextMicros, &periodMicros);
    // Microseconds become nanoseconds: 1,500,000 µs gives 1,500,000,000 ns. The context points at
    // this local, so it is valid only during the call.
    const auto hostTimeNs = (uint64_t) currentMicros * 1000u;

    juce::AudioIODeviceCallbackContext context;
    context.hostTimeNs = &hostTimeNs;
    current->audioDeviceIOCallbackWithContext (inputPointers.getData(), inputCount, channelPointers.getData(), count, (int) numFrames, context);
    // Cleared after the callback, so writeMidi() from outside a cycle fails instead of writing to
    // a stale buffer.
    midiBuffer = nullptr;
    inCallback.store (false);
}

bool JackDevice::writeMidi (int sampleOffset, const std::uint8_t* data, int size) noexcept
{
    // Succeeds only during a cycle that has a MIDI port, with the offset in [0, cycleFrames). In a
    // 256-frame cycle, offset 255 is accepted and 256 refused.
    if (midiBuffer == nullptr || sampleOffset < 0 || (jack_nframes_t) sampleOffset >= cycleFrames)
        return false;

    return jack->midiEventWrite (midiBuffer, (jack_nframes_t) sampleOffset, data, (size_t) size) == 0;
}

int JackDevice::xrunCallback (void* arg)
{
    // Counted atomically, because JACK calls this on a thread of its own.
    static_cast<JackDevice*> (arg)->xruns.fetch_add (1);
    return 0;
}

void JackDevice::shutdownCallback (jack_status_t, const char* reason, void* arg)
{
    auto* device = static_cast<JackDevice*> (arg);

    // Called on a thread of libjack's own, never the audio one: a message may be made here.
    const auto why = "the JACK server stopped: " + juce::String::fromUTF8 (reason != nullptr && *reason != 0 ? reason : "no reason given");
    // The reason is copied into a fixed buffer and truncated to fit. serverGone is raised only
    // after the copy, so a reader that sees the flag gets the whole text.
    why.copyToUTF8 (device->serverStopReason, sizeof (device->serverStopReason));
    device->serverGone.store (true);

    // The callback is told only while one is published. After stop(), the reason is left for
    // getServerStopReason().
    if (auto* current = device->callback.load())
        current->audioDeviceError (why);
}

juce::String JackDevice::getServerStopReason() const
{
    // Empty until the server has shut down.
    return serverGone.load() ? juce::String::fromUTF8 (serverStopReason) : juce::String();
}
