/*
 * Paints a scrolling level scope with a draggable threshold line and turns mouse presses and drags
 * into gestures on the threshold parameter. A ParameterAttachment keeps thresholdDb in step with
 * the parameter and repaints. paint pulls the level and throw histories through getHistory. When
 * showsAuto is true, it shows the getLiveThreshold value in place of the parameter. Levels map to
 * y linearly in dB, from 0 at the plot's top to -60 at its bottom, and thresholdForY inverts that
 * mapping for the mouse.
 */
#include "ui/DetectionScope.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMargin = 8.0f;

// Linear level to dB, floored at -60 so silence and non-positive values sit on the bottom line;
// 0.5 gives about -6.0 dB.
float levelToDb (float v)
{
    return v > 0.0f ? std::max (20.0f * std::log10 (v), -60.0f) : -60.0f;
}
}

DetectionScope::DetectionScope (juce::RangedAudioParameter& parameter)
    : thresholdParameter (parameter)
{
    // Changes to the parameter from anywhere arrive here, and sendInitialUpdate fills thresholdDb
    // before the first paint.
    thresholdAttachment = std::make_unique<juce::ParameterAttachment> (thresholdParameter, [this] (float value)
    {
        thresholdDb = value;
        repaint();
    });
    thresholdAttachment->sendInitialUpdate();
}

DetectionScope::~DetectionScope()
{
    // The attachment is destroyed first, explicitly, since its callback captures this.
    thresholdAttachment.reset();
}

float DetectionScope::yForDb (float db) const noexcept
{
    // The plot spans the height minus an 8-pixel margin above and below: at height 216 the plot is
    // 200 tall and -30 dB gives f = 0.5, y = 108.
    const float ph = (float) getHeight() - 16.0f;
    const float f = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    return (1.0f - f) * ph + kMargin;
}

float DetectionScope::thresholdForY (int y) const noexcept
{
    // Inverts yForDb: at height 216, y = 108 gives b = 0.5 and -30 dB; points above the plot give
    // 0 dB and points below give -60 dB.
    const float b = ((float) y - kMargin) / ((float) getHeight() - 16.0f);
    if (b < 0.0f)
        return 0.0f;
    if (b > 1.0f)
        return -60.0f;
    return -60.0f * b;
}

juce::String DetectionScope::thresholdCaption() const
{
    const bool automatic = showsAuto();
    // The live value is shown only when auto is on and a callback is set; otherwise the
    // parameter's value is shown.
    const float shown = automatic && getLiveThreshold ? getLiveThreshold() : thresholdDb;
    return juce::String (automatic ? "AUTO " : "THRESHOLD ") + juce::String (shown, 1) + " dB";
}

void DetectionScope::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The right-hand 38 pixels hold the scale labels; the plot runs from the 8-pixel margin to
    // plotRight.
    const float plotRight = w - 38.0f, pw = w - 46.0f, ph = h - 16.0f;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff080b10), w / 2.0f, 0.0f,
                                             juce::Colour (0xff0d1219), w / 2.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (juce::Colour (0x73000000));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, 1.6f);
    g.setColour (juce::Colour (0xff2b3240));
    g.drawRoundedRectangle (1.4f, 1.4f, std::max (w - 2.8f, 0.0f), std::max (h - 2.8f, 0.0f), 5.0f, 1.0f);

    g.setFont (juce::Font (8.5f, juce::Font::plain));
    static const char* const scaleLabels[] { "0", "-12", "-24", "-36", "-48" };
    for (int line = 0; line < 5; ++line)
    {
        // Five lines at fifths of the plot height; each fifth of the 60 dB range is 12 dB,
        // matching the labels and yForDb.
        const int y = (int) (kMargin + 0.2f * (float) line * ph);
        if (plotRight > kMargin)
        {
            g.setColour (juce::Colour (line == 0 ? 0x17ffffffu : 0x0dffffffu));
            g.fillRect (kMargin, (float) y, pw, 1.0f);
        }
        g.setColour (juce::Colour (0xff6f7d8f));
        g.drawText (scaleLabels[line], (int) plotRight + 4, y - 6, 24, 12, juce::Justification::centredRight, true);
    }
    g.setColour (juce::Colour (0x0dffffffu));
    g.fillRect (kMargin, (float) (int) (kMargin + ph), pw, 1.0f);

    if (h - kMargin > kMargin)
    {
        g.setColour (juce::Colour (0x09ffffffu));
        // Seven lines split the plot's width into eight time divisions.
        for (int k = 1; k <= 7; ++k)
            g.fillRect ((float) (int) (kMargin + (float) k * pw / 8.0f), kMargin, 1.0f, ph);
    }

    g.setColour (juce::Colour (0x59c98a52));
    g.fillRect ((float) (int) plotRight, kMargin, 1.0f, ph);

    g.setColour (juce::Colour (0xcc6f7d8f));
    g.setFont (juce::Font (8.0f, juce::Font::bold));
    g.drawText ("OLDER", 11, 9, 60, 10, juce::Justification::centredLeft, true);
    g.drawText ("NOW", (int) plotRight - 43, 9, 40, 10, juce::Justification::centredRight, true);

    // Histories are refreshed through the callback on every paint; without it, the arrays' current
    // contents are drawn.
    if (getHistory)
        getHistory (levelHistory, throwHistory);

    // kPoints samples spread across the plot width, index 0 at the left and the last one at
    // plotRight.
    auto xOf = [pw] (int i) { return (float) i * pw / (float) (kPoints - 1) + kMargin; };

    juce::Path level;
    level.preallocateSpace (3 * (kPoints + 3));
    // The level path starts and ends on the bottom line so the closed shape fills below the level.
    level.startNewSubPath (kMargin, h - kMargin);
    for (int i = 0; i < kPoints; ++i)
        level.lineTo (xOf (i), yForDb (levelToDb (levelHistory[(size_t) i])));
    level.lineTo (plotRight, h - kMargin);
    level.closeSubPath();
    g.setColour (juce::Colour (0x8c5f87a8));
    g.fillPath (level);

    juce::Path throwLine;
    throwLine.preallocateSpace (3 * (kPoints + 1));
    throwLine.startNewSubPath (kMargin, yForDb (levelToDb (throwHistory[0])));
    for (int i = 1; i < kPoints; ++i)
        throwLine.lineTo (xOf (i), yForDb (levelToDb (throwHistory[(size_t) i])));
    g.setColour (juce::Colour (0xe6e8a13c));
    g.strokePath (throwLine, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const bool automatic = showsAuto();
    const float shown = automatic && getLiveThreshold ? getLiveThreshold() : thresholdDb;
    const float y = yForDb (shown);
    g.setColour (automatic ? juce::Colour (0xffe8a13c) : juce::Colour (0xffd05050));

    const float length = plotRight - kMargin;
    // The threshold is drawn as 5-pixel dashes every 9 pixels, with the last dash cut at the
    // plot's right edge.
    if (length >= 0.1f)
        for (float start = 0.0f; start < length; start += 9.0f)
            g.drawLine (kMargin + start, y, kMargin + std::min (start + 5.0f, length), y, 1.4f);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    // The caption sits 14 pixels above the line, but never above y = 9 or below h - 21.
    const float captionY = y - 14.0f < 9.0f ? 9.0f : std::min (h - 21.0f, y - 14.0f);
    g.drawText (thresholdCaption(), 13, (int) captionY, 170, 12, juce::Justification::centredLeft, true);
}

void DetectionScope::mouseDown (const juce::MouseEvent& event)
{
    // In auto mode, a press first calls onManualTakeover, before the gesture begins.
    if (showsAuto() && onManualTakeover)
        onManualTakeover();
    thresholdAttachment->beginGesture();
    // Applying the press position at once means a click without movement still sets the threshold.
    mouseDrag (event);
}

void DetectionScope::mouseDrag (const juce::MouseEvent& event)
{
    thresholdAttachment->setValueAsPartOfGesture (thresholdForY (event.getPosition().y));
}

void DetectionScope::mouseUp (const juce::MouseEvent&)
{
    // Closes the gesture opened in mouseDown.
    thresholdAttachment->endGesture();
}
