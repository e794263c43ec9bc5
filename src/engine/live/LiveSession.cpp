#include "live/LiveSession.h"

#include "live/JackOutputDevice.h"

namespace
{
    std::unique_ptr<juce::AudioIODeviceType> makeAlsaType()
    {
        std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        type->scanForDevices();
        return type;
    }

    /** The ALSA device a name means: the same name, else the first that starts with it, else
        the first that holds it, case aside ("default" finds "Default ALSA Output").
    */
    juce::String findAlsaDevice (const juce::StringArray& names, const juce::String& wanted)
    {
        for (const auto& name : names)
            if (name.equalsIgnoreCase (wanted))
                return name;

        for (const auto& name : names)
            if (name.startsWithIgnoreCase (wanted))
                return name;

        for (const auto& name : names)
            if (name.containsIgnoreCase (wanted))
                return name;

        return {};
    }

    juce::String describeRates (const juce::Array<double>& rates)
    {
        juce::StringArray texts;

        for (auto rate : rates)
            texts.add (juce::String (juce::roundToInt (rate)));

        return texts.joinIntoString (",");
    }

    juce::String describeBuffers (const juce::Array<int>& sizes)
    {
        if (sizes.isEmpty())
            return "-";

        return sizes.size() == 1 ? juce::String (sizes[0]) : juce::String (sizes.getFirst()) + "-" + juce::String (sizes.getLast());
    }

    juce::String describeLine (const juce::String& type, const juce::String& name, juce::AudioIODevice& device,
                               const juce::String& buffers)
    {
        return type.paddedRight (' ', 6) + name.paddedRight (' ', 28) + " outputs " + juce::String (device.getOutputChannelNames().size())
               + "  rates " + describeRates (device.getAvailableSampleRates()) + "  buffers " + buffers;
    }
}

//==============================================================================
std::optional<OutputChoice> OutputChoice::parse (const juce::String& text)
{
    const auto typeName = text.upToFirstOccurrenceOf (":", false, false);
    const auto name = text.fromFirstOccurrenceOf (":", false, false);

    if (typeName == "jack")
        return OutputChoice { Type::jack, name };

    if (typeName == "alsa")
        return OutputChoice { Type::alsa, name };

    return std::nullopt;
}

OutputChoice OutputChoice::systemDefault()
{
    if (JackOutputDevice::isServerRunning ({}))
        return { Type::jack, {} };

    return { Type::alsa, {} };
}

juce::String OutputChoice::describe() const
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
    close();
    failure.clear();

    auto fail = [this, &options] (const juce::String& why)
    {
        device.reset();
        return juce::Result::fail ("cannot play on " + options.output.describe() + ": " + why);
    };

    if (options.output.type == OutputChoice::Type::jack)
    {
        auto jack = std::make_unique<JackOutputDevice> (options.output.name, options.jackClientName, options.connect);

        if (jack->getOpenError().isNotEmpty())
            return fail (jack->getOpenError());

        device = std::move (jack);
    }
    else
    {
        const auto type = makeAlsaType();
        const auto names = type->getDeviceNames (false);
        const auto name = options.output.name.isEmpty() ? names[type->getDefaultDeviceIndex (false)]
                                                        : findAlsaDevice (names, options.output.name);

        if (name.isEmpty())
            return fail ("no such device; --list-devices shows them");

        device.reset (type->createDevice (name, {}));

        if (device == nullptr)
            return fail ("ALSA would not make the device");
    }

    const int channelsNeeded = juce::jmax (requested.job.numChannels, requested.job.ltcChannel);
    const int channelsThere = device->getOutputChannelNames().size();

    if (channelsNeeded > channelsThere)
        return fail ("it has " + juce::String (channelsThere) + " output channel(s), and channel "
                     + juce::String (channelsNeeded) + " was asked for");

    const auto rates = device->getAvailableSampleRates();
    int rate = options.sampleRate;

    if (rate == 0)
        rate = rates.contains (48000.0) || rates.isEmpty() ? 48000 : juce::roundToInt (rates.getLast());

    if (options.output.type == OutputChoice::Type::jack && options.sampleRate == 0 && ! rates.isEmpty())
        rate = juce::roundToInt (rates.getFirst());

    if (! rates.isEmpty() && ! rates.contains ((double) rate))
        return fail ("it does not run at " + juce::String (rate) + " Hz; it does " + describeRates (rates));

    juce::BigInteger outputs;
    outputs.setRange (0, channelsNeeded, true);

    if (const auto error = device->open ({}, outputs, rate, options.bufferSize); error.isNotEmpty())
        return fail (error);

    sampleRate = juce::roundToInt (device->getCurrentSampleRate());
    bufferSize = device->getCurrentBufferSizeSamples();

    auto settings = requested;
    settings.job.sampleRate = sampleRate;

    if (const auto problem = settings.findProblem(); problem.isNotEmpty())
        return fail (problem);

    player = std::make_unique<LivePlayer> (settings);
    player->setZoneOffset (juce::Time::getCurrentTime().getUTCOffsetSeconds());
    player->setUnderrunCount (device->getXRunCount());

    // Left unconnected, the JACK output waits for the user's connection: nothing plays into nowhere.
    waitingForConnection = options.output.type == OutputChoice::Type::jack && ! options.connect;

    if (! waitingForConnection)
    {
        device->start (player.get());

        if (! device->isPlaying())
            return fail (device->getLastError().isNotEmpty() ? device->getLastError() : juce::String ("it would not start"));
    }

    deviceDescription = options.output.describe() + " at " + juce::String (sampleRate) + " Hz, buffer "
                        + juce::String (bufferSize) + ", output latency " + juce::String (device->getOutputLatencyInSamples())
                        + " samples";
    lastCallbacks = -1;
    lastProgressMs = juce::Time::getMillisecondCounterHiRes();
    return juce::Result::ok();
}

LivePlayer::Status LiveSession::poll()
{
    if (player == nullptr || device == nullptr)
        return {};

    // A server that goes away before anyone connected has no callback to tell.
    if (auto* jack = dynamic_cast<JackOutputDevice*> (device.get()); jack != nullptr && failure.isEmpty())
        failure = jack->getServerStopReason();

    if (waitingForConnection)
    {
        if (failure.isNotEmpty() || ! static_cast<JackOutputDevice&> (*device).isConnected())
            return {};

        waitingForConnection = false;
        device->start (player.get());
        lastCallbacks = -1;
        lastProgressMs = juce::Time::getMillisecondCounterHiRes();
    }

    if (failure.isEmpty())
        failure = player->getDeviceError();

    if (failure.isEmpty())
    {
        player->setOutputLatency (device->getOutputLatencyInSamples());
        player->setZoneOffset (juce::Time::getCurrentTime().getUTCOffsetSeconds());
        player->setUnderrunCount (device->getXRunCount());
    }

    const auto status = player->getStatus();
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    if (status.callbacks != lastCallbacks)
    {
        lastCallbacks = status.callbacks;
        lastProgressMs = nowMs;
    }

    // A device that stops calling back without a word (an unplugged card, a stuck driver).
    const double patienceMs = juce::jmax (2000.0, 10.0 * 1000.0 * bufferSize / juce::jmax (1, sampleRate));

    if (failure.isEmpty() && ! status.finished && nowMs - lastProgressMs > patienceMs)
        failure = "the device has not asked for audio for " + juce::String (juce::roundToInt (nowMs - lastProgressMs))
                  + " ms" + (device->getLastError().isNotEmpty() ? ": " + device->getLastError() : juce::String());

    return status;
}

void LiveSession::requestStop() noexcept
{
    if (player != nullptr)
        player->requestStop();
}

void LiveSession::close()
{
    if (device != nullptr)
    {
        device->stop();
        device->close();
    }

    device.reset();
    player.reset();
}

//==============================================================================
juce::StringArray LiveSession::listDevices()
{
    juce::StringArray lines;

    if (JackOutputDevice::isServerRunning ({}))
    {
        JackOutputDevice jack ({}, "lintoro-list", false);
        lines.add (describeLine ("jack", "default", jack,
                                 juce::String (jack.getCurrentBufferSizeSamples()) + " (the server's; --buffer changes it)"));
    }

    const auto alsa = makeAlsaType();

    for (const auto& name : alsa->getDeviceNames (false))
        if (std::unique_ptr<juce::AudioIODevice> device { alsa->createDevice (name, {}) })
            lines.add (describeLine ("alsa", name, *device, describeBuffers (device->getAvailableBufferSizes())));

    return lines;
}
