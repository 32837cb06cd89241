#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/DetectionScope.h"
#include "ui/KnobLNF.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The plug-in window. Every control lives on one child, Content, laid out once on a fixed
    1100 x 1072 surface; the window scales Content as a whole with one transform. Controls are
    bound to the parameters through attachments; the time knob drives delaySync or delayMs
    depending on the sync setting. A 33 ms timer repaints the scope and the header lamps, keeps
    the route box in step and greys the threshold knob while the automatic threshold is on. */
class RoadflareEditor : public juce::AudioProcessorEditor,
                        private juce::Timer
{
public:
    static constexpr int kDesignWidth = 1100;
    static constexpr int kDesignHeight = 1072;

    static constexpr juce::uint32 kBg = 0xff141922;
    static constexpr juce::uint32 kAmber = 0xffe8a13c;
    static constexpr juce::uint32 kHeadlight = 0xff7ad1ff;
    static constexpr juce::uint32 kDust = 0xff8fa05a;
    static constexpr juce::uint32 kTextDim = 0xff8fa0b8;
    static constexpr juce::uint32 kCopper = 0xffc98a52;
    static constexpr juce::uint32 kPanel = 0xff181e28;
    static constexpr juce::uint32 kPanelLine = 0xff2b3240;

    static const juce::Rectangle<int> kLampStrip;
    static const juce::Rectangle<int> kFaultPlate;

    explicit RoadflareEditor (RoadflareProcessor& processor);
    ~RoadflareEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Paints everything on Content that is not a control. */
    void paintContent (juce::Graphics& g);
    /** One captioned panel. */
    static void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption,
                           const juce::String& subCaption, juce::Colour accent);

    /** The fault plate's text for the given counts, empty when both are 0. */
    static juce::String faultText (int guardCount, int hotCount);
    /** The scale a new window opens at: the stored guiScaleUI when valid, else the fit to a
        display user area (an empty area means no display). */
    static float openingScale (const juce::var& storedScale, juce::Rectangle<int> displayArea);

    /** The surface that holds every control; scaled as a whole. */
    class Content : public juce::Component
    {
    public:
        explicit Content (RoadflareEditor& owner) : editor (owner) {}
        void paint (juce::Graphics& g) override { editor.paintContent (g); }

    private:
        RoadflareEditor& editor;
    };

    float getUiScale() const noexcept { return uiScale; }

    /** The route box's id of the first user route; factory route i has id i + 1. */
    static constexpr int kFirstUserRouteId = 1000;

    /** The folder the user's routes are listed from and saved to. */
    juce::File userPresetDir() const;
    /** Refills the route box: the factory routes, then the user's routes under "YOUR ROUTES",
        and selects the given id without notification. The next tracking pass rewrites the box. */
    void refreshPresetBox (int idToSelect);
    /** Keeps the route box on the processor's current route, with " *" once it is edited; runs
        on every timer tick and rewrites the box only when something it shows has changed. */
    void trackRoute();
    /** The user route files in the order the box lists them. */
    const juce::Array<juce::File>& getUserRouteFiles() const noexcept { return userRouteFiles; }

private:
    void timerCallback() override;
    void makeKnob (juce::Slider& slider, const char* parameterId, const juce::String& caption, juce::Colour accent);
    void attachLabel (juce::Component& component, const juce::String& caption, juce::Colour colour);
    void addBoundCombo (juce::ComboBox& box, const char* parameterId, const juce::StringArray& items);
    void setUpTextButton (juce::TextButton& button, bool toggles);
    void configureTimeKnob();
    void loadSelectedRoute();
    void stepRoute (int direction);
    void saveRoute();
    void drawHeaderLamps (juce::Graphics& g);
    void drawFaultPlate (juce::Graphics& g);

    bool autoShown = false;
    float uiScale = 0.8f;
    bool layoutReady = false;
    RoadflareProcessor& processor;
    KnobLNF lnf;
    juce::Image headerImage, lockupImage;

public:
    Content content { *this };
    DetectionScope scope;

    juce::Slider escapeKnob, thresholdKnob, holdKnob, attackKnob, releaseKnob, duckKnob, tailKnob;
    juce::TextButton autoButton { "AUTO" };
    juce::Slider throwKnob, mixKnob, outputKnob, timeKnob, feedbackKnob, delayMixKnob, delayLowCutKnob,
        delayHighCutKnob, widthKnob, sizeKnob, preDelayKnob, dampingKnob, verbMixKnob, verbLowCutKnob,
        verbHighCutKnob, verbHoldKnob, shimmerKnob, shimmerToneKnob, smoothKnob, bloomKnob, intoVerbKnob,
        characterKnob, ageKnob, wowKnob, saturateKnob, characterToneKnob, lowCutKnob, glossKnob;
    juce::TextButton autoLpfButton { "AUTO LPF" };

    juce::ComboBox syncBox, delayTypeBox, verbTypeBox, routingBox, verbFxBox, motionBox, shimmerVoicingBox, routeBox;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, saveButton { "SAVE" };

    /** The caption labels, in creation order. */
    const std::vector<std::unique_ptr<juce::Label>>& getLabels() const noexcept { return labels; }

private:
    juce::Array<juce::File> userRouteFiles;
    int lastProgram = -1;
    bool lastClean = true, lastWasUser = false;
    juce::String lastRouteName;

    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<juce::ParameterAttachment> syncAttachment, msAttachment;
    bool timeKnobSynced = true;
    bool configuringTimeKnob = false;
    juce::TooltipWindow tooltipWindow { this, 5000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoadflareEditor)
};
