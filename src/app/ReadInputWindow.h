#pragma once

#include "live/LiveSession.h"
#include "show/ArtNetTimecode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

//==============================================================================
/**
    The timecode coming in on the input, as `lintoro-cli read` reads it and through the
    same live session: the label in large digits, its rate and level, how far it is from
    the time of day and how fast it drifts, and its dropouts and discontinuities.
*/
class ReadInputView  : public juce::Component,
                       private juce::Timer
{
public:
    explicit ReadInputView (const InputOptions& options);
    ~ReadInputView() override;

    /** What the window's title says of the input, whenever that changes. */
    std::function<void (const juce::String&)> onStateChanged;

    /** The app's own output, in a line: what it plays, where, and how well. */
    std::function<juce::String()> describeOutput;

    /** The Chase switch: starts or stops regenerating the input on the output. */
    std::function<void()> onChaseClicked;

    /** Whether the app chases now, for the switch to show. */
    std::function<bool()> isChasing;

    /** The MTC and Art-Net switches changed: what goes out beside the LTC from the next start. */
    std::function<void (bool mtc, std::optional<ArtNetTimecode::Destination> artNet)> onShowOutputsChanged;

    /** In a few words: the label and rate, "no signal since ...", or why reading stopped. */
    juce::String describeState() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int width = 520, height = 340;

private:
    void timerCallback() override;
    void take (const ReadFrame& frame);
    bool signalIsLost() const;
    void paintLevel (juce::Graphics&, juce::Rectangle<int> area) const;
    void showOutputsChanged();

    LiveReadSession session;
    std::vector<ReadFrame> frames;
    std::optional<ReadFrame> last;
    double lastFrameMs = 0.0;
    juce::String device, failure, lastEvent;
    juce::String stateShown, switchProblem;

    juce::ToggleButton chaseSwitch { "Chase" }, mtcSwitch { "MTC" }, artNetSwitch { "Art-Net to" };
    juce::TextEditor artNetHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadInputView)
};

//==============================================================================
/** The Read Input window: fixed-size, in the dialogs' look, beside the main window. */
class ReadInputWindow  : public juce::DialogWindow
{
public:
    ReadInputWindow (const InputOptions& options, juce::LookAndFeel& look, juce::Component* over);
    ~ReadInputWindow() override;

    /** Called when the user closes it; the owner then deletes it. */
    std::function<void()> onClose;

    /** The app's own output, in a line, for the window to show. */
    std::function<juce::String()> describeOutput;

    ReadInputView& getView() noexcept       { return *view; }

    void closeButtonPressed() override;

private:
    juce::LookAndFeel* const lookAndFeel;
    ReadInputView* view = nullptr;
};
