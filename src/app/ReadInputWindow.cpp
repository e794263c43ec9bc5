#include "ReadInputWindow.h"

#include "BinaryData.h"
#include "DialogLook.h"

namespace
{
    using DialogLook::windowColour, DialogLook::fieldColour, DialogLook::textColour, DialogLook::hintColour;
    const juce::Colour faultColour { 0xffff8a80 };

    constexpr int width = 460, height = 300, margin = 16;
    constexpr double meterFloorDbfs = -60.0;

    const juce::String noLabel ("--:--:--:--");

    juce::String describeEvent (const ReadEvent& event)
    {
        switch (event.kind)
        {
            case ReadEvent::Kind::dropout:      return "dropout of " + juce::String (juce::roundToInt (event.lengthMs)) + " ms before " + event.to;
            case ReadEvent::Kind::jump:         return "jump from " + event.from + " to " + event.to;
            case ReadEvent::Kind::repeat:       return "repeat of " + event.to;
            case ReadEvent::Kind::reversal:     return "reversal at " + event.to;
            case ReadEvent::Kind::rateChange:   return "rate change from " + event.from + " to " + event.to;
        }

        return {};
    }

    juce::String signedText (double value, int decimals)
    {
        return (value >= 0.0 ? "+" : "") + juce::String (value, decimals);
    }
}

//==============================================================================
ReadInputPanel::ReadInputPanel (const InputOptions& options)
{
    setLookAndFeel (&lookAndFeel);

    labelText.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 56.0f, juce::Font::bold));
    labelText.setJustificationType (juce::Justification::centred);
    labelText.setText (noLabel, juce::dontSendNotification);

    for (auto* label : { &labelText, &rateText, &levelText, &offsetText, &countText, &eventText, &deviceText })
    {
        label->setColour (juce::Label::textColourId, textColour);
        addAndMakeVisible (label);
    }

    for (auto* label : { &rateText, &levelText, &offsetText, &countText })
        label->setFont (juce::Font (15.0f));

    for (auto* label : { &eventText, &deviceText })
    {
        label->setFont (juce::Font (12.5f));
        label->setColour (juce::Label::textColourId, hintColour);
    }

    if (const auto started = session.start (options); started.failed())
    {
        showFailure (started.getErrorMessage());
    }
    else
    {
        reading = true;
        deviceText.setText ("Reading " + session.describeDevice(), juce::dontSendNotification);
        countText.setText ("Waiting for timecode...", juce::dontSendNotification);
        startTimer (40);
    }

    setSize (width, height);
}

ReadInputPanel::~ReadInputPanel()
{
    stopTimer();
    session.close();
    setLookAndFeel (nullptr);
}

void ReadInputPanel::timerCallback()
{
    frames.clear();
    session.poll (frames);

    for (const auto& frame : frames)
        for (const auto& event : frame.events)
            eventText.setText ("Last: " + describeEvent (event), juce::dontSendNotification);

    const auto summary = session.getSummary();

    if (! frames.empty())
        show (frames.back(), summary);

    countText.setText (juce::String (summary.frames) + " frames, " + juce::String (summary.dropouts) + " dropouts, "
                           + juce::String (summary.discontinuities) + " discontinuities",
                       juce::dontSendNotification);

    if (const auto failure = session.getFailure(); failure.isNotEmpty())
    {
        stopTimer();
        session.close();
        reading = false;
        showFailure (failure);
    }
}

void ReadInputPanel::show (const ReadFrame& frame, const ReadSummary& summary)
{
    const auto label = frame.label.toString (frame.rate.isDropFrame());
    labelText.setText (label, juce::dontSendNotification);
    rateText.setText (frame.rate.getShortName() + " fps" + (frame.rateKnown ? "" : " (still measuring)")
                          + (frame.reversed ? ", playing backwards" : ""),
                      juce::dontSendNotification);
    levelDbfs = frame.levelDbfs;
    levelText.setText (juce::String (frame.levelDbfs, 1) + " dBFS", juce::dontSendNotification);
    offsetText.setText ("Offset from the time of day " + signedText (frame.offsetMs, 1) + " ms, drift "
                            + (frame.driftKnown ? signedText (frame.driftPpm, 1) + " ppm" : juce::String ("measuring")),
                        juce::dontSendNotification);
    repaint();

    juce::StringArray faults;

    if (summary.dropouts > 0)
        faults.add (juce::String (summary.dropouts) + (summary.dropouts == 1 ? " dropout" : " dropouts"));

    if (summary.discontinuities > 0)
        faults.add (juce::String (summary.discontinuities) + (summary.discontinuities == 1 ? " discontinuity" : " discontinuities"));

    if (onLabel != nullptr)
        onLabel (label + (faults.isEmpty() ? juce::String() : " (" + faults.joinIntoString (", ") + ")"));
}

void ReadInputPanel::showFailure (const juce::String& why)
{
    deviceText.setColour (juce::Label::textColourId, faultColour);
    deviceText.setText (why.substring (0, 1).toUpperCase() + why.substring (1) + ".", juce::dontSendNotification);
}

void ReadInputPanel::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);

    // The level meter: from the floor to full scale, filled to the last frame's peak.
    const auto meter = levelText.getBounds().withX (margin).withWidth (getWidth() - 3 * margin - levelText.getWidth())
                           .reduced (0, 8).toFloat();
    g.setColour (fieldColour);
    g.fillRoundedRectangle (meter, 4.0f);
    const auto fraction = juce::jlimit (0.0, 1.0, (levelDbfs - meterFloorDbfs) / -meterFloorDbfs);
    g.setColour (DialogLookAndFeel::defaultButtonColour);
    g.fillRoundedRectangle (meter.withWidth ((float) (meter.getWidth() * fraction)), 4.0f);
}

void ReadInputPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    labelText.setBounds (area.removeFromTop (72));
    rateText.setBounds (area.removeFromTop (24));
    levelText.setBounds (area.removeFromTop (30).removeFromRight (100));
    offsetText.setBounds (area.removeFromTop (24));
    countText.setBounds (area.removeFromTop (24));
    eventText.setBounds (area.removeFromTop (22));
    deviceText.setBounds (area);
}

//==============================================================================
ReadInputWindow::ReadInputWindow (const InputOptions& options, juce::Component* over)
    : DocumentWindow ("Read Input", windowColour, DocumentWindow::closeButton | DocumentWindow::minimiseButton, false)
{
    auto* panel = new ReadInputPanel (options);
    panel->onLabel = [this] (const juce::String& label) { setName ("Read Input: " + label); };

    setUsingNativeTitleBar (true);
    setContentOwned (panel, true);
    setResizable (false, false);
    centreAroundComponent (over, getWidth(), getHeight());
    addToDesktop();

    if (auto* peer = getPeer())
        peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::lintoro64_png, BinaryData::lintoro64_pngSize));

    setVisible (true);
}

void ReadInputWindow::closeButtonPressed()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ReadInputWindow> (this)]
    {
        delete safe.getComponent();
    });
}
