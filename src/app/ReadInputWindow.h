#pragma once

#include "DialogLookAndFeel.h"
#include "live/LiveSession.h"

#include <optional>

//==============================================================================
/**
    The timecode coming in on the input, live, through the same reading session as
    `lintoro-cli read`: the label in large digits, its rate, its level, its offset from the
    time of day and the drift, and the dropouts and discontinuities so far. Reading starts
    when the panel is made and stops when it goes.
*/
class ReadInputPanel  : public juce::Component,
                        private juce::Timer
{
public:
    explicit ReadInputPanel (const InputOptions& options);
    ~ReadInputPanel() override;

    /** Called with the label each time it shows a new one, and the dropouts and
        discontinuities when there are any, for the window's title.
    */
    std::function<void (const juce::String& text)> onLabel;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void show (const ReadFrame& frame, const ReadSummary& summary);
    void showFailure (const juce::String& why);

    DialogLookAndFeel lookAndFeel;
    LiveReadSession session;
    juce::Label labelText, rateText, levelText, offsetText, countText, eventText, deviceText;
    double levelDbfs = -200.0;
    bool reading = false;
    std::vector<ReadFrame> frames;
};

/** The panel in a window of its own, with the app's icon; its title follows the label. */
class ReadInputWindow  : public juce::DocumentWindow
{
public:
    ReadInputWindow (const InputOptions& options, juce::Component* over);

    void closeButtonPressed() override;
};
