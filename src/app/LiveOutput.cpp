/*
 * Keeps the user's output choice in a JUCE AudioDeviceManager and turns it into the options a
 * LiveSession opens itself with. openDeviceManager and releaseDevice open and close the manager's
 * device around the selector's life. getDeviceOptions and getInputOptions read the choice, start
 * hands the settings and options to the session, and poll watches the session until it ends.
 * Before the manager is first opened, both option readers return their defaults.
 */
#include "LiveOutput.h"


namespace
{
    const juce::String jackTypeName { "JACK" };
}

LiveOutput::~LiveOutput()
{
    session.close();
    deviceManager.closeAudioDevice();
}

juce::AudioDeviceManager& LiveOutput::openDeviceManager()
{
    if (! managerReady)
    {
        // No inputs, two outputs, no saved state, and the default device opened. This branch runs
        // once, so later calls keep the user's choice.
        deviceManager.initialise (0, 2, nullptr, true);

        // When the system default is JACK, the manager switches to JACK so the selector starts
        // there.
        if (DeviceChoice::systemDefault().type == DeviceChoice::Type::jack)
            deviceManager.setCurrentAudioDeviceType (jackTypeName, true);

        managerReady = true;
    }
    else if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        // Reopens the device that releaseDevice closed, with the setup it had.
        deviceManager.restartLastAudioDevice();
    }

    return deviceManager;
}

void LiveOutput::releaseDevice()
{
    // The session opens the device itself: ALSA's hardware devices take one client only.
    deviceManager.closeAudioDevice();
}

DeviceOptions LiveOutput::getDeviceOptions()
{
    DeviceOptions options;

    if (! managerReady)
        return options;

    const auto setup = deviceManager.getAudioDeviceSetup();

    if (deviceManager.getCurrentAudioDeviceType() == jackTypeName)
    {
        // The server's rate and buffer size are the server's; the session connects to the
        // first physical playback ports, as lintoro-cli does.
        options.output = DeviceChoice { DeviceChoice::Type::jack, {} };
        return options;
    }

    // On ALSA the session gets the chosen device name, the manager's rate rounded to a whole
    // number (47999.9 becomes 48000) and its buffer size.
    options.output = DeviceChoice { DeviceChoice::Type::alsa, setup.outputDeviceName };
    options.sampleRate = juce::roundToInt (setup.sampleRate);
    options.bufferSize = setup.bufferSize;
    return options;
}

InputOptions LiveOutput::getInputOptions()
{
    InputOptions options;
    // Set before the early return, so even the default options carry this client name.
    options.jackClientName = "Lintoro-input";

    if (! managerReady)
        return options;

    if (deviceManager.getCurrentAudioDeviceType() == jackTypeName)
    {
        options.device = DeviceChoice { DeviceChoice::Type::jack, {} };
        return options;
    }

    const auto setup = deviceManager.getAudioDeviceSetup();
    options.device = DeviceChoice { DeviceChoice::Type::alsa, setup.inputDeviceName };
    return options;
}

void LiveOutput::setShowOutputs (bool mtc, std::optional<ArtNetTimecode::Destination> artNet)
{
    sendMtc = mtc;
    artNetDestination = std::move (artNet);
}

juce::Result LiveOutput::start (const LiveSettings& settings)
{
    // Clears the previous run's end time, so poll waits out a fresh tail.
    finishedAtMs.reset();
    playing = settings;
    // MTC follows setShowOutputs, not the caller's settings. This stored copy is what poll reads
    // for chasing and the frame rate.
    playing.mtc = sendMtc;

    auto options = getDeviceOptions();
    options.artNet = artNetDestination;
    return session.start (playing, options);
}

LiveOutput::Report LiveOutput::poll()
{
    Report report;

    // A session that is not running is reported as ended at once, with every other field at its
    // default.
    if (! session.isRunning())
    {
        report.ended = true;
        return report;
    }

    const auto status = session.poll();
    report.underruns = status.underruns;
    report.device = session.describeDevice();
    report.framesPlayed = status.framesPlayed;
    report.offsetMs = status.offsetMs;
    report.corrections = status.realigns;

    if (playing.chase.has_value())
        report.chaseState = status.describeChase();

    // No label is shown before playing starts, or while a chasing session is silent.
    if (status.playing && ! (playing.chase.has_value() && status.silent))
        report.label = TimecodeMath::frameIndexToLabel (status.labelIndex, playing.job.frameRate.baseRate)
                           .toString (playing.job.frameRate.isDropFrame());

    // A failure closes the session at once, without waiting for the tail.
    if (const auto why = session.getFailure(); why.isNotEmpty())
    {
        session.close();
        report.ended = true;
        report.failure = "Playing stopped after " + juce::String (status.framesPlayed) + " frames: " + why;
        return report;
    }

    if (! status.finished)
        return report;

    // The last frame is still in the device's buffers: let it leave before closing.
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    // Two device buffers of time plus 20 ms. At 48000 Hz with 512-frame buffers that is 1000 ×
    // 1024 / 48000 ≈ 21.3 ms, so about 41 ms in all. The jmax keeps a zero rate from dividing by
    // zero.
    const auto tailMs = 1000.0 * (2 * session.getBufferSize()) / juce::jmax (1, session.getSampleRate()) + 20.0;

    // The first poll that sees the finish starts the wait, and later polls measure from it. The
    // session closes on the first poll after the tail has passed.
    if (! finishedAtMs.has_value())
        finishedAtMs = nowMs;

    if (nowMs - *finishedAtMs >= tailMs)
    {
        session.close();
        report.ended = true;
    }

    return report;
}
