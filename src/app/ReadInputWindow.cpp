/*
 * Shows timecode read from an input. ReadInputView starts a read session in its constructor, and a
 * timer polls it 20 times a second, keeping the latest frame, when it arrived and the last event.
 * From these it derives a one-line state, which ReadInputWindow puts into its title whenever the
 * state changes. It also paints the large label, rate, level meter, offset, drift, counts and
 * output line. The switches at the bottom report chase, MTC and Art-Net changes through callbacks
 * set by the owner. A failed start or a session failure ends polling and is shown in place of the
 * device.
 */
#include "ReadInputWindow.h"

#include "DialogLook.h"

namespace
{
    using DialogLook::windowColour, DialogLook::fieldColour, DialogLook::textColour, DialogLook::hintColour, DialogLook::margin;

    // At 20 polls a second a poll comes every 50 ms, so the 250 ms loss threshold is crossed
    // within about five polls after the last frame.
    constexpr int pollsPerSecond = 20;

    // Frames stop coming a few frames into a dropout: sooner than that is the decoder's pace.
    constexpr double lostAfterMs = 250.0;

    // The meter's range: LTC read as low as -60 dBFS shows a sliver.
    constexpr float meterFloorDbfs = -60.0f;

    juce::String labelOf (const ReadFrame& frame)
    {
        // The frame's own rate decides whether the label is written in drop-frame form.
        return frame.label.toString (frame.rate.isDropFrame());
    }

    juce::String signedText (double value, int decimals, const juce::String& unit)
    {
        // Zero counts as positive: 0.0 with one decimal gives "+0.0 ms".
        return (value >= 0.0 ? "+" : "") + juce::String (value, decimals) + " " + unit;
    }

    /** Milliseconds while they read as such; a source off the time of day by hours, as h:mm:ss.mmm. */
    juce::String offsetText (double ms)
    {
        // Below one second the value stays in milliseconds with one decimal, so -12.34 gives
        // "-12.3 ms".
        if (std::abs (ms) < 1000.0)
            return signedText (ms, 1, "ms");

        // For -3723004.4 ms this rounds to 3723004 and gives 1 hour, 2 minutes, 3 seconds and 4
        // ms, written "-1:02:03.004".
        const auto whole = (juce::int64) std::llround (std::abs (ms));
        return juce::String (ms < 0.0 ? "-" : "+") + juce::String (whole / 3600000) + ":"
             + juce::String ((whole / 60000) % 60).paddedLeft ('0', 2) + ":"
             + juce::String ((whole / 1000) % 60).paddedLeft ('0', 2) + "."
             + juce::String (whole % 1000).paddedLeft ('0', 3);
    }
}

//==============================================================================
ReadInputView::ReadInputView (const InputOptions& options)
{
    setSize (width, height);

    for (auto* toggle : { &chaseSwitch, &mtcSwitch, &artNetSwitch })
    {
        toggle->setColour (juce::ToggleButton::textColourId, textColour);
        toggle->setColour (juce::ToggleButton::tickColourId, textColour);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, hintColour);
        addAndMakeVisible (*toggle);
    }

    chaseSwitch.setTooltip ("Regenerates the input's timecode on the output, as Timecode > Chase Input does");
    chaseSwitch.onClick = [this]
    {
        // The switch shows what the app does, which the timer reads back.
        chaseSwitch.setToggleState (! chaseSwitch.getToggleState(), juce::dontSendNotification);

        // The owner acts on the click, and the switch itself changes only when a later timer tick
        // reads isChasing.
        if (onChaseClicked != nullptr)
            onChaseClicked();
    };

    mtcSwitch.setTooltip ("MIDI timecode beside the LTC, from the next start (JACK: the port Lintoro:mtc)");
    mtcSwitch.onClick = [this] { showOutputsChanged(); };
    artNetSwitch.setTooltip ("Art-Net timecode beside the LTC, from the next start, to HOST[:PORT]");
    artNetSwitch.onClick = [this] { showOutputsChanged(); };

    artNetHost.setTextToShowWhenEmpty ("HOST[:PORT]", hintColour);
    artNetHost.setColour (juce::TextEditor::backgroundColourId, fieldColour);
    artNetHost.setColour (juce::TextEditor::textColourId, textColour);
    artNetHost.setColour (juce::TextEditor::outlineColourId, fieldColour);
    artNetHost.onTextChange = [this]
    {
        // Edits to the host matter only while Art-Net is switched on.
        if (artNetSwitch.getToggleState())
            showOutputsChanged();
    };
    addAndMakeVisible (artNetHost);

    // A failed start is only recorded; the timer still runs, but with failure set it skips polling
    // and just refreshes the state and the picture.
    if (const auto started = session.start (options); started.failed())
        failure = started.getErrorMessage();
    else
        device = session.describeDevice();

    startTimerHz (pollsPerSecond);
}

ReadInputView::~ReadInputView()
{
    stopTimer();
    // The timer is stopped before the session closes, so no poll can run against a closed session.
    session.close();
}

void ReadInputView::resized()
{
    auto row = getLocalBounds().reduced (margin).removeFromBottom (24);
    chaseSwitch.setBounds (row.removeFromLeft (90));
    mtcSwitch.setBounds (row.removeFromLeft (80));
    artNetSwitch.setBounds (row.removeFromLeft (100));
    artNetHost.setBounds (row.reduced (0, 1));
}

void ReadInputView::showOutputsChanged()
{
    std::optional<ArtNetTimecode::Destination> destination;
    // The reason is cleared on each change so an old Art-Net complaint does not linger;
    // parseDestination fills it when the host does not parse.
    switchProblem.clear();

    if (artNetSwitch.getToggleState())
    {
        destination = ArtNetTimecode::parseDestination (artNetHost.getText(), switchProblem);

        if (! destination.has_value())
            switchProblem = "Art-Net: " + switchProblem;
    }

    // The destination is empty when Art-Net is off or its host was refused; the MTC state is
    // passed in every case.
    if (onShowOutputsChanged != nullptr)
        onShowOutputsChanged (mtcSwitch.getToggleState(), destination);

    repaint();
}

void ReadInputView::timerCallback()
{
    // The chase switch mirrors the app on every tick, whatever was clicked.
    if (isChasing != nullptr)
        chaseSwitch.setToggleState (isChasing(), juce::dontSendNotification);

    if (failure.isEmpty())
    {
        // The buffer is reused, so it is cleared before each poll; frames are taken in order, so
        // last ends as the newest.
        frames.clear();
        session.poll (frames);

        for (const auto& frame : frames)
            take (frame);

        // After a session failure this tick still publishes "stopped: ..." and repaints, and then
        // the timer no longer runs.
        if (const auto why = session.getFailure(); why.isNotEmpty())
        {
            failure = why;
            session.close();
            stopTimer();
        }
    }

    // onStateChanged fires only when the text differs from the last one sent, not on every one of
    // the 20 ticks a second.
    if (const auto state = describeState(); state != stateShown)
    {
        stateShown = state;

        if (onStateChanged != nullptr)
            onStateChanged (state);
    }

    repaint();
}

void ReadInputView::take (const ReadFrame& frame)
{
    // Only the description of the frame's final event is kept.
    for (const auto& event : frame.events)
        lastEvent = event.describe();

    last = frame;
    lastFrameMs = juce::Time::getMillisecondCounterHiRes();
}

bool ReadInputView::signalIsLost() const
{
    // The signal counts as lost only after some frame has arrived; before the first one the state
    // is "waiting for timecode".
    return last.has_value() && juce::Time::getMillisecondCounterHiRes() - lastFrameMs > lostAfterMs;
}

juce::String ReadInputView::describeState() const
{
    // A failure outranks everything, then no frame yet, then a lost signal.
    if (failure.isNotEmpty())
        return "stopped: " + failure;

    if (! last.has_value())
        return "waiting for timecode";

    if (signalIsLost())
        return "no signal since " + labelOf (*last);

    // "fps?" marks a rate that is still being measured.
    return labelOf (*last) + " at " + last->rate.getShortName() + (last->rateKnown ? " fps" : " fps?");
}

//==============================================================================
void ReadInputView::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);
    auto area = getLocalBounds().reduced (margin);

    // The label is drawn in the text colour only while frames keep arriving and nothing has
    // failed.
    const bool live = last.has_value() && ! signalIsLost() && failure.isEmpty();
    g.setColour (live ? textColour : hintColour);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 56.0f, juce::Font::bold));
    g.drawText (last.has_value() ? labelOf (*last) : juce::String ("--:--:--:--"), area.removeFromTop (64),
                juce::Justification::centred);

    g.setFont (juce::Font (15.0f));
    g.setColour (hintColour);
    const auto rateText = ! last.has_value() ? juce::String ("no timecode yet")
                                             : last->rate.getCaption() + (last->rateKnown ? "" : " (still measuring)");
    g.drawText (rateText, area.removeFromTop (22), juce::Justification::centred);
    area.removeFromTop (10);

    paintLevel (g, area.removeFromTop (20));
    area.removeFromTop (10);

    auto line = [&g, &area] (const juce::String& text, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawFittedText (text, area.removeFromTop (22), juce::Justification::centredLeft, 1);
    };

    const auto summary = session.getSummary();
    const bool offsetKnown = last.has_value() && last->rateKnown;
    line ("Offset from the time of day: " + (offsetKnown ? offsetText (last->offsetMs) : juce::String ("-"))
              + "     Drift: " + (last.has_value() && last->driftKnown ? signedText (last->driftPpm, 1, "ppm") : juce::String ("-")),
          textColour);
    line ("Frames: " + juce::String (summary.frames) + "     Dropouts: " + juce::String (summary.dropouts)
              + "     Discontinuities: " + juce::String (summary.discontinuities),
          textColour);
    line (lastEvent.isEmpty() ? juce::String ("No dropout or discontinuity") : "Last: " + lastEvent, hintColour);

    // The app's own output, played from the Timecode menu: the same window watches both.
    if (describeOutput != nullptr)
    {
        g.setFont (juce::Font (12.5f));
        g.setColour (textColour);
        g.drawFittedText ("Output: " + describeOutput() + (switchProblem.isEmpty() ? juce::String() : "\n" + switchProblem),
                          area.removeFromTop (32), juce::Justification::centredLeft, 2);
    }

    // The bottom 32 pixels are left free for the switch row placed by resized.
    area.removeFromBottom (32);     // the switches

    g.setFont (juce::Font (12.5f));
    g.setColour (failure.isEmpty() ? hintColour : textColour);
    g.drawFittedText (failure.isEmpty() ? "Reading " + device : "Reading stopped: " + failure, area,
                      juce::Justification::bottomLeft, 3);
}

void ReadInputView::paintLevel (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setFont (juce::Font (14.0f));
    g.setColour (textColour);
    // With no frame, or a lost signal, the meter falls to its floor.
    const float dbfs = last.has_value() && ! signalIsLost() ? (float) last->levelDbfs : meterFloorDbfs;
    g.drawText ("Level", area.removeFromLeft (50), juce::Justification::centredLeft);
    // A level at or below the floor shows as "-" instead of a number.
    g.drawText (dbfs > meterFloorDbfs ? juce::String (dbfs, 1) + " dBFS" : juce::String ("-"), area.removeFromRight (90),
                juce::Justification::centredRight);

    const auto bar = area.reduced (4, 4).toFloat();
    g.setColour (fieldColour);
    g.fillRoundedRectangle (bar, 3.0f);

    // The bar fills by (dbfs + 60) / 60, clamped to 0..1, so -15 dBFS fills three quarters of it.
    const auto filled = juce::jlimit (0.0f, 1.0f, (dbfs - meterFloorDbfs) / -meterFloorDbfs);
    g.setColour (textColour);
    g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * filled), 3.0f);
}

//==============================================================================
ReadInputWindow::ReadInputWindow (const InputOptions& options, juce::LookAndFeel& look, juce::Component* over)
    : DialogWindow ("Read Input", windowColour, true, false), lookAndFeel (&look)
{
    // The window only points at the look and feel it was given; the destructor sets it back to
    // null.
    setLookAndFeel (lookAndFeel);
    view = new ReadInputView (options);

    view->onStateChanged = [this] (const juce::String& state)
    {
        setName ("Read Input: " + state);
    };

    // The view's callback is always set and returns an empty string until the window's own
    // describeOutput is set.
    view->describeOutput = [this] { return describeOutput != nullptr ? describeOutput() : juce::String(); };

    DialogLook::showWindow (*this, view, over);
}

ReadInputWindow::~ReadInputWindow()
{
    // The view is taken out as content before the window lets go of its look and feel.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void ReadInputWindow::closeButtonPressed()
{
    // The close button only calls onClose, so the window closes only when its owner acts on that.
    if (onClose != nullptr)
        onClose();
}
