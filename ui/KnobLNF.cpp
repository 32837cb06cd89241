/*
 * Draws the editor's own look on top of LookAndFeel_V4. The constructor sets the palette for value
 * boxes, combo boxes, popup menus and text buttons, and the overrides paint knobs, combo boxes,
 * slider value boxes and tooltips. drawRotarySlider takes every position from the static
 * knobGeometry, so the geometry and the drawing cannot drift apart. Tooltips are laid out by the
 * same layoutTooltip when getTooltipBounds sizes them and again when drawTooltip draws them, so
 * the box and the text share one wrap width.
 */
#include "ui/KnobLNF.h"

#include <algorithm>
#include <cmath>

namespace
{
// The copper used for the combo chevron, the value-box frame and the tooltip border.
const juce::Colour kCopper { 0xffc98a52 };
}

KnobLNF::KnobLNF()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffd7c9b2));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xe60a0e14));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffd7c9b2));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x80c98a52));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffc98a52));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xf2121820));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe8dcc8));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff8a5a30));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xcc1a212c));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffbfae96));
}

juce::Colour KnobLNF::brighten (juce::Colour colour, float amount)
{
    // Each channel closes its gap to 255 by the factor 1 + amount, and the int cast truncates.
    // With amount 0.55 and c = 100, the result is 255 - 155 / 1.55 = 155. An amount of 0 leaves
    // the channel unchanged.
    auto channel = [amount] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - (float) c) / (1.0f + amount)); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}

KnobLNF::KnobGeometry KnobLNF::knobGeometry (int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle)
{
    // The area is inset by 3 on every side, and the max keeps the size non-negative for sides
    // under 6. For example, 60x50 at (0,0) gives a 54x44 area, radius 22 and centre (30,25).
    const juce::Rectangle<float> area ((float) x + 3.0f, (float) y + 3.0f,
                                       (float) std::max (width - 6, 0), (float) std::max (height - 6, 0));
    KnobGeometry k;
    k.radius = std::min (area.getWidth(), area.getHeight()) * 0.5f;
    k.centreX = area.getCentreX();
    k.centreY = area.getCentreY();
    // Continuing the example, the cap radius is 0.74 * 21 = 15.54, the pointer distance is 0.66 *
    // 15.54 ≈ 10.26 and the dot radius is max(2.53, 2) = 2.53. The floor of 2 keeps the dot
    // visible on small knobs.
    k.capRadius = 0.74f * (k.radius - 1.0f);
    k.pointerDistance = 0.66f * k.capRadius;
    k.dotRadius = std::max (0.115f * k.radius, 2.0f);
    // The angle is linear in sliderPos: 0 gives the start angle, 1 the end angle and 0.5 the angle
    // halfway between.
    k.angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    return k;
}

void KnobLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto k = knobGeometry (x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle);
    const auto accent = slider.findColour (juce::Slider::thumbColourId);
    const float cx = k.centreX, cy = k.centreY;
    const float r1 = k.radius - 1.0f;
    const float rc = k.capRadius;
    const juce::PathStrokeType arcStroke (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Layers go back to front: the dark disc of radius R - 1, the track, the value arc, the cap,
    // its rings and rims, then the pointer. Each later layer covers the earlier ones.
    g.setColour (juce::Colour (0xd90b0e13));
    g.fillEllipse (cx - r1, cy - r1, 2.0f * r1, 2.0f * r1);

    const float arcRadius = r1 - 1.5f;
    juce::Path track;
    // The track spans the whole rotary range. The value arc reuses the same radius from the start
    // angle to k.angle, so it lies exactly over the track.
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff2a2f38));
    g.strokePath (track, arcStroke);

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, k.angle, true);
    // The value arc is stroked twice: a translucent 5-wide stroke under the 2.4-wide solid one.
    g.setColour (accent.withAlpha ((juce::uint8) 0x59));
    g.strokePath (value, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (accent);
    g.strokePath (value, arcStroke);

    // The final true makes the gradient radial. It starts up and left of the cap centre, ends down
    // and right, and has one extra stop at 0.45.
    juce::ColourGradient cap (juce::Colour (0xffd9a071), cx - 0.5f * rc, cy - 0.7f * rc,
                              juce::Colour (0xff6b4429), cx + 0.7f * rc, cy + 0.9f * rc, true);
    cap.addColour (0.45, juce::Colour (0xffb1783f));
    g.setGradientFill (cap);
    g.fillEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    // The rings start at 0.3 rc and step by 0.16 rc while below 0.92 rc. That gives radii 0.30,
    // 0.46, 0.62 and 0.78, so any positive cap radius gets four rings.
    for (float r = 0.3f * rc; r < 0.92f * rc; r += 0.16f * rc)
        g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 0.7f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    // This rim is slightly taller than it is wide and sits a little above the centre.
    g.drawEllipse (cx - 0.93f * rc, cy - 0.95f * rc, 1.86f * rc, 1.9f * rc, 1.1f);

    g.setColour (juce::Colour (0xe62a1a10));
    g.drawEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc, 1.4f);

    // Subtracting halfPi moves the rotary angle, which is zero at the top, into the cos/sin frame.
    // With y growing downward, angle 0 puts the dot straight above the centre.
    const float px = cx + k.pointerDistance * std::cos (k.angle - juce::MathConstants<float>::halfPi);
    const float py = cy + k.pointerDistance * std::sin (k.angle - juce::MathConstants<float>::halfPi);
    const float d = k.dotRadius;
    // A translucent halo of radius 1.9 d sits under the brightened dot.
    g.setColour (accent.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (px - 1.9f * d, py - 1.9f * d, 3.8f * d, 3.8f * d);
    g.setColour (brighten (accent, 0.55f));
    g.fillEllipse (px - d, py - d, 2.0f * d, 2.0f * d);
}

void KnobLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The half-unit inset keeps the 1-wide outline inside the component bounds.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0));
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.drawLine (2.5f, 1.5f, (float) width - 2.5f, 1.5f, 1.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    const float w = (float) width, h = (float) height;
    juce::Path chevron;
    // The chevron is fixed 18 to 10 units from the right edge and centred vertically. The button
    // position arguments are ignored.
    chevron.startNewSubPath (w - 18.0f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 14.0f, h / 2.0f + 3.0f);
    chevron.lineTo (w - 10.0f, h / 2.0f - 2.0f);
    g.setColour (kCopper);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font KnobLNF::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (11.5f, juce::Font::plain);
}

void KnobLNF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only a label whose parent is a Slider, which is the slider's value box, gets the dark frame.
    // Every label then has its text drawn over it by the base class.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
    {
        const int w = label.getWidth(), h = label.getHeight();
        const juce::Rectangle<float> r (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0));
        g.setColour (juce::Colour (0xe6070a0e));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (kCopper.withAlpha ((juce::uint8) 0x4c));
        g.drawRoundedRectangle (r, 2.0f, 0.8f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        g.drawLine (2.0f, 1.5f, (float) w - 2.0f, 1.5f, 1.0f);
    }
    LookAndFeel_V4::drawLabel (g, label);
}

juce::Label* KnobLNF::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
    label->setJustificationType (juce::Justification::centred);
    // The box frame is drawn by drawLabel; the default square outline stays off.
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

juce::TextLayout KnobLNF::layoutTooltip (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, juce::Font (13.0f, juce::Font::plain), juce::Colour (0xffd8dde6));
    juce::TextLayout layout;
    // Lines wrap by word within 240 units. getTooltipBounds sizes the box from this same layout.
    layout.createLayout (s, 240.0f);
    return layout;
}

juce::Rectangle<int> KnobLNF::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    const int lw = (int) layout.getWidth();
    const int lh = (int) layout.getHeight();
    // The box goes on the side away from the pointer's half of the parent. In the right half, x =
    // pos - lw - 32 with width lw + 18, so the box ends 14 left of the pointer: pos 700 and lw 200
    // give 468 to 686. In the left half, it starts 22 to the right.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - lw - 32 : screenPos.x + 22;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - lh - 22 : screenPos.y + 8;
    // The 18 and 14 of padding match the 9 and 7 insets in drawTooltip. constrainedWithin then
    // shifts the box back inside the parent area.
    return juce::Rectangle<int> (x, y, lw + 18, lh + 14).constrainedWithin (parentArea);
}

void KnobLNF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (juce::Colour (0xf0111620));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
    g.setColour (kCopper.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0), 6.0f, 1.0f);
    // The text is drawn inset by 9 horizontally and 7 vertically, the padding that
    // getTooltipBounds added.
    layoutTooltip (text).draw (g, juce::Rectangle<float> (9.0f, 7.0f, (float) std::max (width - 18, 0),
                                                          (float) std::max (height - 14, 0)));
}
