#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look: copper-capped knobs with a glowing value arc in each knob's accent colour
    (its thumb colour), dark value boxes, dark combo boxes with a copper chevron and dark rounded
    tooltips. Everything else is LookAndFeel_V4. */
class KnobLNF : public juce::LookAndFeel_V4
{
public:
    KnobLNF();

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The tooltip text laid out in the tooltip face, wrapped by word within 240 units. */
    juce::TextLayout layoutTooltip (const juce::String& text) const;

    /** Each of red, green and blue moved towards 255: 255 - (255 - c) / (1 + amount), truncated; alpha kept. */
    static juce::Colour brighten (juce::Colour colour, float amount);

    /** Pointer angle, radius and dot size of a knob drawn in the given area; shared by drawing and tests. */
    struct KnobGeometry
    {
        float centreX = 0.0f, centreY = 0.0f;
        float radius = 0.0f;        // R: half the inner area's smaller side
        float capRadius = 0.0f;     // 0.74 (R - 1)
        float pointerDistance = 0.0f;
        float dotRadius = 0.0f;
        float angle = 0.0f;
    };

    static KnobGeometry knobGeometry (int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle);
};
