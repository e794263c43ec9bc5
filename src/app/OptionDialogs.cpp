/*
 * Builds a modal dialog of captioned text fields whose texts go to an acceptor function on OK or
 * Return, and the acceptor's answer decides whether the dialog closes or stays open with the
 * reason shown. The constructor makes one caption and one editor per field and sizes the dialog
 * from the field count. OptionWindow hosts the dialog as its content and puts typing in the first
 * field whenever it comes to the front. Every close goes through exitModalState on the enclosing
 * DialogWindow, after which the window deletes itself and the dialog.
 */
#include "OptionDialogs.h"

#include "DialogLook.h"

namespace
{
    using DialogLook::windowColour, DialogLook::fieldColour, DialogLook::textColour, DialogLook::hintColour, DialogLook::margin;
    const juce::Colour problemColour { 0xffff8a80 };

    // rowStep is 10 more than rowHeight, so each field row is 28 high with a 10-pixel gap below
    // it; captionWidth is cut from the left of each row for its label.
    constexpr int width = 340, rowHeight = 28, rowStep = 38, captionWidth = 150;
    // The hint and a refusal's reason share one place, three lines high: the reason
    // replaces the hint, so no empty band waits above the buttons for one.
    constexpr int noteHeight = 48;

    int heightFor (int numFields)
    {
        // Two margins, one rowStep per field, the shared note band and the button row: with two
        // fields and a margin m this gives 2m + 76 + 48 + 28 = 2m + 152.
        return margin + numFields * rowStep + noteHeight + rowHeight + margin;
    }
}

//==============================================================================
OptionDialog::OptionDialog (const std::vector<Field>& fields, const juce::String& hint, Acceptor acceptorToUse)
    : acceptor (std::move (acceptorToUse))
{
    // The look and feel is a member of this dialog, so the destructor must take it back from every
    // child and from the dialog before that member is destroyed.
    setLookAndFeel (&lookAndFeel);

    for (const auto& field : fields)
    {
        auto* caption = captions.add (std::make_unique<juce::Label> (juce::String(), field.caption));
        caption->setFont (juce::Font (15.0f));
        caption->setColour (juce::Label::textColourId, textColour);
        addAndMakeVisible (caption);

        auto* editor = editors.add (std::make_unique<juce::TextEditor>());
        editor->setFont (juce::Font (15.0f));
        editor->setColour (juce::TextEditor::textColourId, textColour);
        editor->setIndents (8, 6);
        editor->setText (field.text, false);
        // Return in any field confirms and Escape in any field cancels, just as the two buttons
        // do.
        editor->onReturnKey = [this] { confirm(); };
        editor->onEscapeKey = [this] { cancel(); };
        addAndMakeVisible (editor);
    }

    hintLabel.setFont (juce::Font (12.5f));
    hintLabel.setColour (juce::Label::textColourId, hintColour);
    hintLabel.setJustificationType (juce::Justification::topLeft);
    hintLabel.setText (hint, juce::dontSendNotification);
    addAndMakeVisible (hintLabel);

    problemLabel.setFont (juce::Font (13.0f));
    problemLabel.setColour (juce::Label::textColourId, problemColour);
    problemLabel.setJustificationType (juce::Justification::topLeft);
    // problemLabel starts empty and lies over hintLabel in the same band; confirm decides which of
    // the two is seen.
    addAndMakeVisible (problemLabel);

    cancelButton.setColour (juce::TextButton::buttonColourId, fieldColour);
    cancelButton.setColour (juce::TextButton::textColourOffId, textColour);
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);

    okButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgreen);
    okButton.setColour (juce::TextButton::textColourOffId, windowColour);
    okButton.onClick = [this] { confirm(); };
    addAndMakeVisible (okButton);

    setSize (width, heightFor ((int) fields.size()));
}

OptionDialog::~OptionDialog()
{
    // Members are destroyed after this body runs, so each child is cleared here while the
    // lookAndFeel member still exists.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

namespace
{
    /** The dialog's own window: modal, fixed-size, and deleted once closed. */
    class OptionWindow  : public juce::DialogWindow
    {
    public:
        OptionWindow (const juce::String& title, OptionDialog* dialog, juce::Component* over)
            : DialogWindow (title, windowColour, true, false)
        {
            DialogLook::showWindow (*this, dialog, over);
        }

        void closeButtonPressed() override
        {
            // The title bar's close button ends the dialog like Cancel, without asking the
            // acceptor.
            exitModalState (0);
        }

        /** Typing goes to the first field whenever the window comes to the front, with
            its text selected for replacing.
        */
        void activeWindowStatusChanged() override
        {
            DialogWindow::activeWindowStatusChanged();

            auto* dialog = dynamic_cast<OptionDialog*> (getContentComponent());

            // Focus moves only when focus is not already inside the dialog, so coming back to the
            // window does not pull the caret out of a field the user had chosen.
            if (isActiveWindow() && dialog != nullptr && dialog->getNumFields() > 0 && ! dialog->hasKeyboardFocus (true))
            {
                dialog->getEditor (0).grabKeyboardFocus();
                dialog->getEditor (0).selectAll();
            }
        }
    };
}

void OptionDialog::show (const juce::String& title, std::unique_ptr<OptionDialog> dialog, juce::Component* over)
{
    // The window is heap-allocated and, with the last argument of enterModalState true, deleted
    // once it is dismissed.
    auto* window = new OptionWindow (title, dialog.release(), over);
    window->enterModalState (true, nullptr, true);
}

void OptionDialog::confirm()
{
    juce::StringArray texts;

    for (auto* editor : editors)
        texts.add (editor->getText());

    // The texts reach the acceptor in field order; an empty answer means they were taken.
    const auto problem = acceptor (texts);
    problemLabel.setText (problem, juce::dontSendNotification);
    // The hint is hidden while a reason shows, since both labels occupy the same band.
    hintLabel.setVisible (problem.isEmpty());

    if (problem.isEmpty())
        close();
}

void OptionDialog::cancel()
{
    close();
}

void OptionDialog::close()
{
    // The window deletes itself, and this dialog with it, once out of its modal state.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

//==============================================================================
void OptionDialog::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);
    g.setColour (fieldColour);

    for (auto* editor : editors)
        g.fillRoundedRectangle (editor->getBounds().toFloat(), (float) lookAndFeel.cornerRadius);
}

void OptionDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);

    for (int index = 0; index < editors.size(); ++index)
    {
        // Each row takes a full rowStep from the area but the controls use only rowHeight of it,
        // which leaves the gap below.
        auto row = area.removeFromTop (rowStep).withHeight (rowHeight);
        captions[index]->setBounds (row.removeFromLeft (captionWidth));
        editors[index]->setBounds (row);
    }

    const auto note = area.removeFromTop (noteHeight);
    hintLabel.setBounds (note);
    problemLabel.setBounds (note);

    auto buttons = area.removeFromTop (rowHeight);
    // OK sits at the right edge, then an 8-pixel gap, then Cancel to its left.
    okButton.setBounds (buttons.removeFromRight (DialogLookAndFeel::buttonWidth));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (DialogLookAndFeel::buttonWidth));
}
