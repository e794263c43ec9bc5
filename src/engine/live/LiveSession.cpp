/*
 * Opens a JACK or ALSA device for live timecode output (LiveSession) or input (LiveReadSession),
 * checks it against what was asked, and reports failures as readable sentences. LiveSession::start
 * chooses the device, checks its channels and rate, opens it, probes ALSA pacing, builds the
 * LivePlayer and an optional Art-Net sender, then starts the device at once or, for an unconnected
 * JACK client, on the first poll that finds a connection. The owner calls poll repeatedly: it
 * keeps the first failure found, from the JACK server, the player, the helper thread or the
 * StallWatch, and refreshes latencies and the zone offset. The helper thread decodes chased input
 * and times Art-Net packets, sharing its results with callers under helperLock. close stops the
 * helper before the device and player go away.
 */
#include "live/LiveSession.h"

#include "live/JackDevice.h"

#include <alsa/asoundlib.h>

#include <thread>

namespace
{
    std::unique_ptr<juce::AudioIODeviceType> makeAlsaType()
    {
        // The unique_ptr owns the type JUCE returns; scanForDevices has to run before
        // getDeviceNames can list anything.
        std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        type->scanForDevices();
        return type;
    }

    /** The ALSA device a name means: the same name, else the first that starts with it, else
        the first that holds it, case aside ("default" finds "Default ALSA Output").
    */
    juce::String findAlsaDevice (const juce::StringArray& names, const juce::String& wanted)
    {
        // Three passes from strictest to loosest, so an exact match wins even when an earlier name
        // would match by prefix: with names "hw:1 ext" and "hw:1", wanting "hw:1" returns the
        // second.
        for (const auto& name : names)
            if (name.equalsIgnoreCase (wanted))
                return name;

        for (const auto& name : names)
            if (name.startsWithIgnoreCase (wanted))
                return name;

        for (const auto& name : names)
            if (name.containsIgnoreCase (wanted))
                return name;

        // An empty result means no match; each caller turns it into a "no such device" message
        // listing the names.
        return {};
    }

    /** Silence for a moment, timed: how many times faster than real time the device takes samples. */
    class PacingProbe  : public juce::AudioIODeviceCallback
    {
    public:
        // A pace of 4 or more counts as unpaced; anything below, including the 0 returned for too
        // few callbacks, counts as paced.
        static constexpr double fasterThanRealTime = 4.0;

        // Example: a paced 48 kHz device gives about 9600 samples over about 200 ms, a ratio near
        // 1; one fed from a file might pass 96000 samples (2000 ms of audio) in 50 ms, a ratio of
        // 40.
        static double measure (juce::AudioIODevice& device)
        {
            PacingProbe probe;
            // The probe is a local object, so the device must be stopped before this function
            // returns.
            device.start (&probe);
            const auto startedMs = juce::Time::getMillisecondCounterHiRes();

            // A paced device gives its 200 ms; one that is not has run far ahead in far less.
            while (juce::Time::getMillisecondCounterHiRes() - startedMs < 200.0 && ! probe.enough.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            device.stop();
            // The floor of 1 ms keeps the division defined when the first and last timed callbacks
            // share a timestamp.
            const auto elapsedMs = juce::jmax (1.0, probe.lastMs.load() - probe.firstMs.load());
            const auto playedMs = 1000.0 * (double) probe.samples.load() / juce::jmax (1.0, device.getCurrentSampleRate());
            // With fewer than three callbacks there is at most one timed interval, too little to
            // judge, so the result is 0 and the device passes as paced.
            return probe.callbacks.load() < 3 ? 0.0 : playedMs / elapsedMs;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            // The probe plays silence on every output it is given, so nothing audible comes out
            // while timing.
            for (int channel = 0; channel < numOutputs; ++channel)
                if (outputs[channel] != nullptr)
                    std::fill_n (outputs[channel], numSamples, 0.0f);

            const auto nowMs = juce::Time::getMillisecondCounterHiRes();

            // The first callback only starts the timing: a device fills its buffers at once.
            if (callbacks.fetch_add (1) == 0)
            {
                firstMs.store (nowMs);
                return;
            }

            lastMs.store (nowMs);
            samples.fetch_add (numSamples);
            // The limit is a fixed 96000 samples, two seconds at 48 kHz; a paced device cannot
            // reach it within 200 ms, so it only cuts the wait short for an unpaced one.
            enough.store (samples.load() > 48000 * 2);
        }

    private:
        std::atomic<juce::int64> samples { 0 }, callbacks { 0 };
        std::atomic<double> firstMs { 0.0 }, lastMs { 0.0 };
        std::atomic<bool> enough { false };
    };

    // Each rate is rounded to a whole number: {44100.0, 48000.0} gives "44100,48000".
    juce::String describeRates (const juce::Array<double>& rates)
    {
        juce::StringArray texts;

        for (auto rate : rates)
            texts.add (juce::String (juce::roundToInt (rate)));

        return texts.joinIntoString (",");
    }

    // Gives "-" for no sizes, one size alone, or the first and last as a range: {64, 128, 256}
    // gives "64-256".
    juce::String describeBuffers (const juce::Array<int>& sizes)
    {
        if (sizes.isEmpty())
            return "-";

        return sizes.size() == 1 ? juce::String (sizes[0]) : juce::String (sizes.getFirst()) + "-" + juce::String (sizes.getLast());
    }

    // Columns are fixed width, type padded to 6 characters and name to 28, so listed lines align.
    juce::String describeLine (const juce::String& type, const juce::String& name, juce::AudioIODevice& device,
                               const juce::String& buffers)
    {
        return type.paddedRight (' ', 6) + name.paddedRight (' ', 28) + " outputs " + juce::String (device.getOutputChannelNames().size())
               + "  rates " + describeRates (device.getAvailableSampleRates()) + "  buffers " + buffers;
    }
}

//==============================================================================
std::optional<DeviceChoice> DeviceChoice::parse (const juce::String& text)
{
    // The text is split at its first colon, so "alsa:hw:1,0" gives type "alsa" and name "hw:1,0";
    // plain "jack" gives type "jack" with an empty name. The type match is case-sensitive, and any
    // other type gives nullopt.
    const auto typeName = text.upToFirstOccurrenceOf (":", false, false);
    const auto name = text.fromFirstOccurrenceOf (":", false, false);

    if (typeName == "jack")
        return DeviceChoice { Type::jack, name };

    if (typeName == "alsa")
        return DeviceChoice { Type::alsa, name };

    return std::nullopt;
}

// Opens ALSA's "default" PCM only as a test and closes it at once; an empty result means it
// opened.
static juce::String whyAlsaDefaultUnusable (bool capture = false)
{
    snd_pcm_t* pcm = nullptr;

    // SND_PCM_NONBLOCK makes a busy device fail at once instead of blocking the caller.
    if (const int error = snd_pcm_open (&pcm, "default", capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        error < 0)
        return juce::String ("\"default\" does not open: ") + snd_strerror (error);

    snd_pcm_close (pcm);
    return {};
}

DeviceChoice DeviceChoice::systemDefault()
{
    // JACK is preferred whenever a default server answers; otherwise the empty ALSA name means
    // ALSA's default device.
    if (JackDevice::isServerRunning ({}))
        return { Type::jack, {} };

    return { Type::alsa, {} };
}

juce::String DeviceChoice::describe() const
{
    if (type == Type::jack)
        return name.isEmpty() ? juce::String ("the default JACK server") : "JACK server \"" + name + "\"";

    return name.isEmpty() ? juce::String ("ALSA's default device") : "ALSA device \"" + name + "\"";
}

//==============================================================================
LiveSession::~LiveSession()
{
    close();
}

juce::Result LiveSession::start (const LiveSettings& requested, const DeviceOptions& options)
{
    // Closing first means a repeated start releases the previous device, player and helper thread
    // before opening anything.
    close();
    failure.clear();

    // Every failure path resets the device and the Art-Net sender, so a failed start leaves
    // neither open.
    auto fail = [this] (const juce::String& why)
    {
        device.reset();
        artNetSender.reset();
        return juce::Result::fail (why);
    };

    const auto output = options.output.value_or (DeviceChoice::systemDefault());

    const bool chasing = requested.chase.has_value();

    if (requested.mtc && output.type != DeviceChoice::Type::jack)
        return fail ("cannot send MIDI timecode on " + output.describe() + ": MTC goes out on a JACK MIDI port, and the ALSA"
                     " sequencer is not supported yet; start a JACK server");

    if (const auto opened = output.type == DeviceChoice::Type::jack ? openJack (output, options, requested.mtc)
                                                                    : openAlsa (output, chasing);
        opened.failed())
        return fail (opened.getErrorMessage());

    const auto where = deviceDescription;
    // where copies the description before later text is appended to it, so failure messages name
    // only the device.
    auto failOn = [&fail, &where] (const juce::String& why) { return fail ("cannot play on " + where + ": " + why); };

    // The larger of the job's channel count and the LTC channel: numChannels 2 and ltcChannel 4
    // need 4 outputs.
    const int channelsNeeded = juce::jmax (requested.job.numChannels, requested.job.ltcChannel);
    const int channelsThere = device->getOutputChannelNames().size();

    if (channelsNeeded > channelsThere)
        return failOn ("it has " + juce::String (channelsThere) + " output channel(s), and channel "
                       + juce::String (channelsNeeded) + " was asked for");

    const auto rates = device->getAvailableSampleRates();
    int rate = options.sampleRate;

    // When no rate is asked for, 48000 is used if the device offers it or lists no rates;
    // otherwise the last listed rate is used.
    if (rate == 0)
        rate = rates.contains (48000.0) || rates.isEmpty() ? 48000 : juce::roundToInt (rates.getLast());

    // For JACK with no requested rate, the first listed rate replaces that choice.
    if (output.type == DeviceChoice::Type::jack && options.sampleRate == 0 && ! rates.isEmpty())
        rate = juce::roundToInt (rates.getFirst());

    // A JACK server's rate is its own: the device says so, with its values.
    if (output.type == DeviceChoice::Type::alsa && ! rates.isEmpty() && ! rates.contains ((double) rate))
        return failOn ("it does not run at " + juce::String (rate) + " Hz; it does " + describeRates (rates));

    // Output channels 0 to channelsNeeded - 1 are enabled.
    juce::BigInteger outputs, inputs;
    outputs.setRange (0, channelsNeeded, true);

    if (chasing)
    {
        // On ALSA the chase channel is used as a 0-based index (the message adds 1); on JACK the
        // input is always channel 0.
        const int inputChannel = output.type == DeviceChoice::Type::jack ? 0 : requested.chase->channel;
        const int inputsThere = device->getInputChannelNames().size();

        if (inputChannel >= inputsThere)
            return failOn ("it has " + juce::String (inputsThere) + " input channel(s), and channel "
                           + juce::String (inputChannel + 1) + " was asked for");

        // Enables every input up to and including the chased one.
        inputs.setRange (0, inputChannel + 1, true);
    }

    if (const auto error = device->open (inputs, outputs, rate, options.bufferSize); error.isNotEmpty())
        return failOn (error);

    // The actual rate and period are read back after open because the device may differ from the
    // request.
    sampleRate = juce::roundToInt (device->getCurrentSampleRate());
    bufferSize = device->getCurrentBufferSizeSamples();

    // The settings are validated with the rate the device really runs at, not the requested one.
    auto settings = requested;
    settings.job.sampleRate = sampleRate;

    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
        return failOn (problem);

    // Pacing is probed only on ALSA, and only after open, because the probe has to start the
    // device.
    if (output.type == DeviceChoice::Type::alsa)
        if (const auto why = checkPacing (options.unpaced, settings.timeOfDay); why.isNotEmpty())
            return failOn (why);

    // Matches the settings to the single JACK input opened as channel 0.
    if (chasing && output.type == DeviceChoice::Type::jack)
        settings.chase->channel = 0;

    if (options.artNet.has_value())
    {
        artNetSender = std::make_unique<ArtNetSender> (*options.artNet);
        // The rate is kept so the helper thread can turn started-frame indices back into labels.
        artNetRate = settings.job.frameRate;

        if (const auto why = artNetSender->open(); why.isNotEmpty())
            return fail ("cannot send Art-Net timecode to " + options.artNet->host + ":" + juce::String (options.artNet->port) + ": " + why);

        settings.frameTimes = true;
    }

    // Recorded for startHelper, which may run later from poll instead of here.
    helperNeeded = chasing || artNetSender != nullptr;
    player = std::make_unique<LivePlayer> (settings);
    // Set once here and again on every poll, so a change of local offset while playing is
    // followed.
    player->setZoneOffset (juce::Time::getCurrentTime().getUTCOffsetSeconds());
    player->setUnderrunCount (device->getXRunCount());

    // Only a JACK device offers a MIDI output for MTC.
    if (auto* jack = dynamic_cast<JackDevice*> (device.get()))
        player->setMidiOutput (jack->getMidiOutput());

    // Left unconnected, the JACK output waits for the user's connection: nothing plays into nowhere.
    waitingForConnection = output.type == DeviceChoice::Type::jack && ! options.connect;

    // When waiting for a JACK connection, neither device nor helper starts here; poll starts both
    // once a connection appears.
    if (! waitingForConnection)
    {
        device->start (player.get());

        if (! device->isPlaying())
            return failOn (device->getLastError().isNotEmpty() ? device->getLastError() : juce::String ("it would not start"));

        startHelper();
    }

    if (auto* jack = dynamic_cast<JackDevice*> (device.get()))
    {
        const auto connected = jack->describeConnections();
        deviceDescription << " as client " << jack->getClientName() << ", "
                          << (connected.isEmpty() ? juce::String ("not connected") : connected.joinIntoString (", "));
    }

    deviceDescription << " at " << sampleRate << " Hz, period " << bufferSize << ", output latency "
                      << device->getOutputLatencyInSamples() << " samples";

    if (chasing)
        deviceDescription << ", input latency " << device->getInputLatencyInSamples() << " samples";

    // The stall watch is reset last so its timeout counts from the end of start, not from the
    // device probing.
    stallTimeoutMs = options.stallTimeoutMs;
    stallWatch.reset (stallTimeoutMs, bufferSize, sampleRate);
    return juce::Result::ok();
}

juce::Result LiveSession::openJack (const DeviceChoice& output, const DeviceOptions& options, bool midi)
{
    // The description is set before the error check so the failure message can name the server.
    auto jack = std::make_unique<JackDevice> (output.name, options.jackClientName,
                                              JackDevice::Connections { options.connect, options.ports, options.connectInput, options.sources });
    deviceDescription = "JACK server \"" + jack->getServerName() + "\"";

    // The MIDI port is named "mtc", which describeMidiPort reports as the client name plus ":mtc".
    if (midi)
        jack->addMidiOutput ("mtc");

    if (jack->getOpenError().isNotEmpty())
        return juce::Result::fail ("cannot play on " + deviceDescription + ": " + jack->getOpenError());

    device = std::move (jack);
    return juce::Result::ok();
}

juce::Result LiveSession::openAlsa (const DeviceChoice& output, bool withInput)
{
    const auto type = makeAlsaType();
    const auto names = type->getDeviceNames (false);
    juce::String name;

    if (output.name.isNotEmpty())
    {
        name = findAlsaDevice (names, output.name);

        if (name.isEmpty())
            return juce::Result::fail ("cannot play on ALSA device \"" + output.name + "\": there is no such device"
                                       + (names.isEmpty() ? juce::String() : "; there is " + names.joinIntoString (", ")));
    }
    else
    {
        // JUCE falls back on the first device when "default" is missing: that would play
        // into another PCM under the default's name.
        if (const auto why = whyAlsaDefaultUnusable(); why.isNotEmpty())
            return juce::Result::fail (names.isEmpty() ? "no audio output found: no JACK server runs, and ALSA has no device (" + why + ")"
                                                       : "ALSA has no usable default device (" + why + "); there is "
                                                             + names.joinIntoString (", "));

        // The default index is taken among output names, which the "default" test above has shown
        // exists.
        name = names[type->getDefaultDeviceIndex (false)];
    }

    // Chasing reads the input of the same name, or the default one.
    juce::String inputName;

    if (withInput)
    {
        const auto inputNames = type->getDeviceNames (true);
        // With a name, the capture side is found with the same lookup; without one, ALSA's default
        // capture device is used.
        inputName = output.name.isNotEmpty() ? findAlsaDevice (inputNames, output.name) : inputNames[type->getDefaultDeviceIndex (true)];

        if (inputName.isEmpty())
            return juce::Result::fail ("cannot chase on ALSA device \"" + output.name + "\": it has no capture side");
    }

    deviceDescription = "ALSA PCM \"" + name + "\"";
    // The device is made with both an output and an input name; a null result is reported as a
    // failure.
    device.reset (type->createDevice (name, inputName));

    if (device == nullptr)
        return juce::Result::fail ("cannot play on " + deviceDescription + ": ALSA would not make the device");

    return juce::Result::ok();
}

// Returns empty for a paced device. An unpaced one is always refused when time of day is wanted;
// otherwise it is refused unless unpacedAllowed. Example: a pace of 40 with timeOfDay gives
// "...40.0 times faster than real time: no clock paces it, so time of day cannot be locked to it".
juce::String LiveSession::checkPacing (bool unpacedAllowed, bool timeOfDay)
{
    const auto pace = PacingProbe::measure (*device);

    if (pace < PacingProbe::fasterThanRealTime)
        return {};

    const auto how = "it takes samples " + juce::String (pace, 1) + " times faster than real time: no clock paces it";

    if (timeOfDay)
        return how + ", so time of day cannot be locked to it";

    if (! unpacedAllowed)
        return how;

    return {};
}

LivePlayer::Status LiveSession::poll()
{
    // Before a successful start, or after close, poll returns an empty status.
    if (player == nullptr || device == nullptr)
        return {};

    // A server that goes away before anyone connected has no callback to tell.
    if (auto* jack = dynamic_cast<JackDevice*> (device.get()); jack != nullptr && failure.isEmpty())
        failure = jack->getServerStopReason();

    // waitingForConnection is only ever set for JACK, so the static_cast below is valid.
    if (waitingForConnection)
    {
        if (failure.isNotEmpty() || ! static_cast<JackDevice&> (*device).isConnected())
            return {};

        waitingForConnection = false;
        // Starting here and resetting the stall watch keeps the time spent waiting for a
        // connection from counting as a stall.
        device->start (player.get());
        startHelper();
        stallWatch.reset (stallTimeoutMs, bufferSize, sampleRate);
    }

    // The first failure found is kept; once set, later sources are not read, latencies are not
    // refreshed and no stall is checked, but the status is still returned.
    if (failure.isEmpty())
        failure = player->getDeviceError();

    if (failure.isEmpty())
    {
        // helperFailure is written by the helper thread, so it is read under the same lock.
        const std::lock_guard<std::mutex> hold (helperLock);
        failure = helperFailure;
    }

    if (failure.isEmpty())
    {
        player->setOutputLatency (device->getOutputLatencyInSamples());
        player->setInputLatency (device->getInputLatencyInSamples());
        player->setZoneOffset (juce::Time::getCurrentTime().getUTCOffsetSeconds());
        player->setUnderrunCount (device->getXRunCount());
    }

    const auto status = player->getStatus();

    if (failure.isEmpty())
        if (const auto stalled = stallWatch.check (status.callbacks, status.finished); stalled.isNotEmpty())
            failure = stalled + (device->getLastError().isNotEmpty() ? ": " + device->getLastError() : juce::String());

    return status;
}

//==============================================================================
void StallWatch::reset (double timeout, int bufferSize, int sampleRate)
{
    // Example: a period of 256 at 48000 Hz gives 4000 * 256 / 48000 = 21.3 ms, raised to the 100
    // ms floor; a period of 4096 gives about 341 ms.
    timeoutMs = timeout;

    // A gap of several periods, and more than a scheduler's hiccup, is a stall worth telling.
    noticeMs = juce::jmax (100.0, 4000.0 * bufferSize / juce::jmax (1, sampleRate));
    // -1 makes the first check count as progress without ever recording a stall.
    lastCallbacks = -1;
    lastProgressMs = juce::Time::getMillisecondCounterHiRes();
    stalls = {};
    stalledOut = false;
}

juce::String StallWatch::check (juce::int64 callbacks, bool finished)
{
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    const auto silentMs = nowMs - lastProgressMs;

    // Any change in the callback count is progress. A gap longer than noticeMs before it is
    // counted and its length kept, but is not a failure; only a silence longer than timeoutMs
    // fails.
    if (callbacks != lastCallbacks)
    {
        if (lastCallbacks >= 0 && silentMs > noticeMs)
        {
            ++stalls.count;
            stalls.longestMs = juce::jmax (stalls.longestMs, silentMs);
        }

        lastCallbacks = callbacks;
        lastProgressMs = nowMs;
        return {};
    }

    // A device that stops calling back without a word (an unplugged card, a stuck driver, a stopped server).
    stalledOut = ! finished && silentMs > timeoutMs;
    return stalledOut ? "the device has not asked for audio for " + juce::String (juce::roundToInt (silentMs)) + " ms" : juce::String();
}

void LiveSession::requestStop() noexcept
{
    // Before start, or after close, this does nothing.
    if (player != nullptr)
        player->requestStop();
}

void LiveSession::close()
{
    // The helper goes first because runHelper uses the player and the Art-Net sender released
    // below; the device stops before the player is reset because the player is its callback.
    stopHelper();

    if (device != nullptr)
    {
        device->stop();
        device->close();
    }

    device.reset();
    player.reset();
    artNetSender.reset();
}

//==============================================================================
void LiveSession::startHelper()
{
    // Does nothing when the thread already runs, there is no player, or neither chasing nor
    // Art-Net needs it.
    if (helperRunning.load() || player == nullptr || ! helperNeeded)
        return;

    {
        // Shared results are cleared under the lock before the thread exists, so callers never see
        // values from an earlier run.
        const std::lock_guard<std::mutex> hold (helperLock);
        lastInput.reset();
        framesIn = artNetPackets = 0;
        helperFailure.clear();
    }

    helperRunning.store (true);
    helper = std::thread ([this] { runHelper(); });
}

void LiveSession::stopHelper()
{
    // The loop checks the flag once per pass, and each pass sleeps about 1 ms, so join waits at
    // most about one pass.
    helperRunning.store (false);

    if (helper.joinable())
        helper.join();
}

void LiveSession::runHelper()
{
    std::vector<ReadFrame> frames;
    // A frame popped but not yet due is kept across passes so it is sent later instead of lost.
    std::optional<LivePlayer::StartedFrame> held;
    const auto& clock = LiveTimeSource::system();

    while (helperRunning.load())
    {
        frames.clear();
        player->decodeInput (frames);

        if (! frames.empty())
        {
            const std::lock_guard<std::mutex> hold (helperLock);
            // Only the newest frame is kept for getLastInput; framesIn counts all of them.
            lastInput = frames.back();
            framesIn += (juce::int64) frames.size();
        }

        // Each packet goes out when its frame's first sample leaves the output.
        while (artNetSender != nullptr)
        {
            LivePlayer::StartedFrame frame;

            // A new frame is popped only when none is held; with none waiting, the Art-Net loop
            // ends for this pass.
            if (! held.has_value() && ! player->popStartedFrame (frame))
                break;

            if (! held.has_value())
                held = frame;

            // A frame not yet due stays held and is retried after the 1 ms sleep, so packets leave
            // within about one pass of their time.
            if (held->leavesAtNs > clock.monotonicNs())
                break;

            const auto label = TimecodeMath::frameIndexToLabel (held->labelIndex, artNetRate.baseRate);
            held.reset();
            const bool sent = artNetSender->send (label, artNetRate);
            // Only the first send failure is kept, so poll reports the original cause.
            const std::lock_guard<std::mutex> hold (helperLock);

            if (! sent && helperFailure.isEmpty())
                helperFailure = "Art-Net timecode could not be sent: " + artNetSender->getLastError();

            artNetPackets = artNetSender->getPacketsSent();
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

std::optional<ReadFrame> LiveSession::getLastInput() const
{
    // Returns a copy taken under the lock, so the caller's value cannot change while the helper
    // writes.
    const std::lock_guard<std::mutex> hold (helperLock);
    return lastInput;
}

juce::int64 LiveSession::getFramesIn() const
{
    const std::lock_guard<std::mutex> hold (helperLock);
    return framesIn;
}

juce::String LiveSession::describeMidiPort() const
{
    // Reports a port only when the device is JACK and its MIDI output was made.
    if (auto* jack = dynamic_cast<JackDevice*> (device.get()); jack != nullptr && jack->getMidiOutput() != nullptr)
        return "JACK port " + jack->getClientName() + ":mtc";

    return "no MIDI port";
}

juce::int64 LiveSession::getArtNetPackets() const
{
    const std::lock_guard<std::mutex> hold (helperLock);
    return artNetPackets;
}

//==============================================================================
juce::StringArray LiveSession::listDevices()
{
    juce::StringArray lines;

    // The JACK line appears only when a default server runs; its client makes no connections, and
    // its buffer size is the server's.
    if (DeviceChoice::systemDefault().type == DeviceChoice::Type::jack)
    {
        JackDevice jack ({}, "lintoro-list", { false, {}, false, {} });
        lines.add (describeLine ("jack", jack.getServerName(), jack, juce::String (jack.getCurrentBufferSizeSamples()) + " (the server's)"));
    }

    const auto alsa = makeAlsaType();

    // Each ALSA output device is made only to read its channels, rates and buffer sizes; names
    // that cannot be made are skipped.
    for (const auto& name : alsa->getDeviceNames (false))
        if (std::unique_ptr<juce::AudioIODevice> device { alsa->createDevice (name, {}) })
            lines.add (describeLine ("alsa", name, *device, describeBuffers (device->getAvailableBufferSizes())));

    return lines;
}

//==============================================================================
LiveReadSession::~LiveReadSession()
{
    close();
}

juce::Result LiveReadSession::start (const InputOptions& options)
{
    // Closing first releases any previous device and reader before opening a new one.
    close();
    failure.clear();

    const auto choice = options.device.value_or (DeviceChoice::systemDefault());
    const bool isJack = choice.type == DeviceChoice::Type::jack;
    int channel = 0;

    if (isJack)
    {
        // No output connections are made; input connection and sources follow the options.
        auto jack = std::make_unique<JackDevice> (choice.name, options.jackClientName, JackDevice::Connections { false, {}, options.connect, options.sources });
        deviceDescription = "JACK server \"" + jack->getServerName() + "\"";

        if (jack->getOpenError().isNotEmpty())
            return juce::Result::fail ("cannot read from " + deviceDescription + ": " + jack->getOpenError());

        device = std::move (jack);
    }
    else
    {
        const auto type = makeAlsaType();
        const auto names = type->getDeviceNames (true);
        juce::String name;

        if (choice.name.isNotEmpty())
        {
            name = findAlsaDevice (names, choice.name);

            if (name.isEmpty())
                return juce::Result::fail ("cannot read from ALSA device \"" + choice.name + "\": there is no such device"
                                           + (names.isEmpty() ? juce::String() : "; there is " + names.joinIntoString (", ")));
        }
        else
        {
            if (const auto why = whyAlsaDefaultUnusable (true); why.isNotEmpty())
                return juce::Result::fail (names.isEmpty() ? "no audio input found: no JACK server runs, and ALSA has no device (" + why + ")"
                                                           : "ALSA has no usable default device (" + why + "); there is "
                                                                 + names.joinIntoString (", "));

            name = names[type->getDefaultDeviceIndex (true)];
        }

        deviceDescription = "ALSA PCM \"" + name + "\"";
        // An input-only device: the output name is left empty.
        device.reset (type->createDevice ({}, name));
        // The 1-based option becomes a 0-based index on ALSA; JACK keeps channel 0.
        channel = options.channel - 1;

        if (device == nullptr)
            return juce::Result::fail ("cannot read from " + deviceDescription + ": ALSA would not make the device");
    }

    // Defined after the device is chosen so every message can name it; it resets only the device.
    auto fail = [this] (const juce::String& why)
    {
        device.reset();
        return juce::Result::fail ("cannot read from " + deviceDescription + ": " + why);
    };

    const int channelsThere = device->getInputChannelNames().size();

    if (channel >= channelsThere)
        return fail ("it has " + juce::String (channelsThere) + " input channel(s), and channel " + juce::String (channel + 1) + " was asked for");

    const auto rates = device->getAvailableSampleRates();
    int rate = options.sampleRate;

    // The same choice as for playback: JACK's first listed rate, else 48000 when offered or
    // nothing is listed, else the last listed rate.
    if (rate == 0)
        rate = isJack && ! rates.isEmpty() ? juce::roundToInt (rates.getFirst())
                                           : (rates.contains (48000.0) || rates.isEmpty() ? 48000 : juce::roundToInt (rates.getLast()));

    if (! isJack && ! rates.isEmpty() && ! rates.contains ((double) rate))
        return fail ("it does not run at " + juce::String (rate) + " Hz; it does " + describeRates (rates));

    juce::BigInteger inputs;
    inputs.setRange (0, channel + 1, true);

    if (const auto error = device->open (inputs, {}, rate, options.bufferSize); error.isNotEmpty())
        return fail (error);

    // Without a clock the offsets mean nothing: such an input is read only when asked for.
    if (! isJack && ! options.unpaced)
        if (const auto pace = PacingProbe::measure (*device); pace >= PacingProbe::fasterThanRealTime)
            return fail ("it gives samples " + juce::String (pace, 1) + " times faster than real time: no clock paces it");

    // The probe runs before the reader exists; unpaced is passed on so the reader's callback waits
    // for FIFO room instead of dropping samples.
    reader = std::make_unique<LiveReader> (channel, options.utc, options.unpaced);
    device->start (reader.get());

    if (! device->isPlaying())
        return fail (device->getLastError().isNotEmpty() ? device->getLastError() : juce::String ("it would not start"));

    if (auto* jack = dynamic_cast<JackDevice*> (device.get()))
    {
        const auto connected = jack->describeConnections();
        deviceDescription << " as client " << jack->getClientName() << ", "
                          << (connected.isEmpty() ? juce::String ("waiting for a connection") : connected.joinIntoString (", "));
    }

    const auto sampleRate = juce::roundToInt (device->getCurrentSampleRate());
    const auto bufferSize = device->getCurrentBufferSizeSamples();
    deviceDescription << " at " << sampleRate << " Hz, period " << bufferSize << ", input latency "
                      << device->getInputLatencyInSamples() << " samples";
    stallWatch.reset (options.stallTimeoutMs, bufferSize, sampleRate);
    return juce::Result::ok();
}

void LiveReadSession::poll (std::vector<ReadFrame>& frames)
{
    if (reader == nullptr || device == nullptr)
        return;

    // Failures are kept first-found, as in LiveSession::poll.
    if (auto* jack = dynamic_cast<JackDevice*> (device.get()); jack != nullptr && failure.isEmpty())
        failure = jack->getServerStopReason();

    if (failure.isEmpty())
        failure = reader->getDeviceError();

    if (failure.isEmpty())
        reader->setInputLatency (device->getInputLatencyInSamples());

    // Reading continues even after a failure, so frames already captured still reach the caller.
    reader->poll (frames);

    // Reading has no natural end, so finished is always false and only the timeout can stop it.
    if (failure.isEmpty())
        failure = stallWatch.check (reader->getCallbacks(), false);
}

ReadSummary LiveReadSession::getSummary() const
{
    // An empty summary before start or after close.
    return reader != nullptr ? reader->getSummary() : ReadSummary {};
}

void LiveReadSession::close()
{
    if (device != nullptr)
    {
        // The device stops before the reader is reset because the reader is its callback.
        device->stop();
        device->close();
    }

    device.reset();
    reader.reset();
}
