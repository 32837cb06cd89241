/*
 * Paints two fixed pictures into ARGB images with juce::Graphics: a night road scene for the
 * header and a lettered lockup. The header is drawn back to front, so each layer covers the ones
 * before it: sky, stars, horizon glow, two rows of towers, ground, road, edge lines and dashes,
 * lights and beams, then a vignette. All its scattered detail comes from one seeded juce::Random
 * consumed in a fixed order. The picture therefore repeats exactly from run to run, but adding or
 * moving any draw that takes a random number changes everything drawn after it. The two shared
 * helpers draw soft light spots and rows of towers.
 */
#include "tools/ArtworkPainter.h"

#include <cmath>

namespace
{
const juce::Colour kNight { 0xff0a0e15 };
const juce::Colour kAmber { 0xffe8a13c };
const juce::Colour kHeadlight { 0xff7ad1ff };
const juce::Colour kCopper { 0xffc98a52 };
const juce::Colour kTextDim { 0xff8fa0b8 };

// Only the DejaVu faces are used for lettering in the pictures.
const char* const kFace = "DejaVu Sans";

// The gradient runs from the colour at the centre to transparent at radius to the right, and the
// radial flag makes that distance the radius, so the filled circle fades to nothing at its edge.
void glow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

// Lays towers from left until x reaches right. Widths run from 14 to 52 px. Heights lean low
// through the power of 1.6: a draw of 0.5 gives about 0.33, so between 18 and 78 px the tower is
// about 38 px tall.
void drawSkyline (juce::Graphics& g, juce::Random& random, float horizon, float left, float right,
                  float minHeight, float maxHeight, juce::Colour body, float windowChance)
{
    float x = left;
    while (x < right)
    {
        const float w = 14.0f + random.nextFloat() * 38.0f;
        const float h = minHeight + std::pow (random.nextFloat(), 1.6f) * (maxHeight - minHeight);
        g.setColour (body);
        g.fillRect (x, horizon - h, w, h);
        // About one tower in five gets a 10 px mast.
        if (random.nextFloat() < 0.2f)
            g.fillRect (x + w * 0.45f, horizon - h - 10.0f, 1.5f, 10.0f);

        // Windows sit on a grid 5 px across and 6 px down, inset from the tower's edges. Each is
        // lit with windowChance, and three in four lit windows are amber.
        for (float wy = horizon - h + 5.0f; wy < horizon - 4.0f; wy += 6.0f)
            for (float wx = x + 3.0f; wx < x + w - 4.0f; wx += 5.0f)
                if (random.nextFloat() < windowChance)
                {
                    const auto lit = random.nextFloat() < 0.75f ? kAmber : kHeadlight;
                    g.setColour (lit.withAlpha (0.35f + 0.5f * random.nextFloat()));
                    g.fillRect (wx, wy, 2.0f, 2.5f);
                }
        // Towers are spaced with gaps of 0 to 4 px.
        x += w + random.nextFloat() * 4.0f;
    }
}
}

juce::Image ArtworkPainter::paintHeader()
{
    const float w = (float) kHeaderWidth, h = (float) kHeaderHeight;
    juce::Image image (juce::Image::ARGB, kHeaderWidth, kHeaderHeight, true);
    juce::Graphics g (image);
    juce::Random random (19790611);

    const float horizon = 150.0f;
    const juce::Point<float> vanishing (560.0f, horizon);

    juce::ColourGradient sky (juce::Colour (0xff05070c), 0.0f, 0.0f, juce::Colour (0xff2a2530), 0.0f, horizon, false);
    sky.addColour (0.6, juce::Colour (0xff121826));
    g.setGradientFill (sky);
    g.fillRect (0.0f, 0.0f, w, horizon);

    // Stars fill the sky down to 40 px above the horizon, and they grow fainter as sy nears the
    // horizon.
    for (int i = 0; i < 170; ++i)
    {
        const float sx = random.nextFloat() * w, sy = random.nextFloat() * (horizon - 40.0f);
        g.setColour (juce::Colours::white.withAlpha (0.15f + 0.5f * random.nextFloat() * (1.0f - sy / horizon)));
        const float size = random.nextFloat() < 0.1f ? 1.6f : 1.0f;
        g.fillEllipse (sx, sy, size, size);
    }

    // City glow on the horizon, then two rows of towers.
    g.setGradientFill (juce::ColourGradient (kAmber.withAlpha (0.32f), vanishing.x, horizon,
                                             kAmber.withAlpha (0.0f), vanishing.x + 520.0f, horizon, true));
    g.fillRect (0.0f, 0.0f, w, horizon);
    // The far row spans the whole width. The near row, drawn after it and so in front, is darker,
    // spans only 240 to 900 px and has more lit windows.
    drawSkyline (g, random, horizon, -10.0f, w, 18.0f, 78.0f, juce::Colour (0xff161b26), 0.10f);
    drawSkyline (g, random, horizon, 240.0f, 900.0f, 10.0f, 64.0f, juce::Colour (0xff0d1119), 0.22f);

    // Ground and the road running to the vanishing point.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0c1018), 0.0f, horizon, kNight, 0.0f, h, false));
    g.fillRect (0.0f, horizon, w, h - horizon);

    // A trapezoid 12 px wide at the horizon and 1040 px wide at the bottom edge, centred on the
    // vanishing point.
    juce::Path road;
    road.startNewSubPath (vanishing.x - 6.0f, horizon);
    road.lineTo (vanishing.x + 6.0f, horizon);
    road.lineTo (vanishing.x + 520.0f, h);
    road.lineTo (vanishing.x - 520.0f, h);
    road.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c212b), 0.0f, horizon, juce::Colour (0xff12161d), 0.0f, h, false));
    g.fillPath (road);

    g.setColour (kCopper.withAlpha (0.55f));
    for (const float side : { -1.0f, 1.0f })
        g.drawLine (vanishing.x + side * 5.0f, horizon, vanishing.x + side * 505.0f, h, 2.0f);

    // Centre dashes, longer as they come closer.
    for (float t = 0.02f; t < 1.0f; t = t * 1.32f + 0.02f)
    {
        const float t1 = std::min (1.0f, t * 1.16f);
        const float y0 = horizon + t * (h - horizon), y1 = horizon + t1 * (h - horizon);
        g.setColour (kAmber.withAlpha (0.25f + 0.6f * t));
        juce::Path dash;
        dash.addQuadrilateral (vanishing.x - 0.4f - 3.5f * t, y0, vanishing.x + 0.4f + 3.5f * t, y0,
                               vanishing.x + 0.4f + 3.5f * t1, y1, vanishing.x - 0.4f - 3.5f * t1, y1);
        g.fillPath (dash);
    }

    // Tail lights far up the road, headlights coming closer, and the beams on the asphalt.
    glow (g, { vanishing.x + 14.0f, horizon + 6.0f }, 7.0f, juce::Colour (0xccd05050));
    glow (g, { vanishing.x + 22.0f, horizon + 6.0f }, 7.0f, juce::Colour (0xccd05050));

    // Both cars sit on the line y = 214. The beam is a quadrilateral from just outside them up to
    // a narrow strip at the horizon, fading toward it.
    const juce::Point<float> carLeft (vanishing.x - 190.0f, 214.0f), carRight (vanishing.x - 110.0f, 214.0f);
    juce::Path beam;
    beam.startNewSubPath (carLeft.translated (-10.0f, 0.0f));
    beam.lineTo (vanishing.x - 20.0f, horizon + 4.0f);
    beam.lineTo (vanishing.x + 4.0f, horizon + 4.0f);
    beam.lineTo (carRight.translated (10.0f, 0.0f));
    beam.closeSubPath();
    g.setGradientFill (juce::ColourGradient (kHeadlight.withAlpha (0.22f), carLeft.x, carLeft.y,
                                             kHeadlight.withAlpha (0.0f), vanishing.x, horizon, false));
    g.fillPath (beam);
    for (const auto lamp : { carLeft, carRight })
    {
        glow (g, lamp, 46.0f, kHeadlight.withAlpha (0.30f));
        glow (g, lamp, 14.0f, juce::Colour (0xffe8f6ff));
    }
    g.setColour (kHeadlight.withAlpha (0.35f));
    // A thin line through both headlamps reaching 60 px past each.
    g.fillRect (carLeft.x - 60.0f, carLeft.y - 0.5f, carRight.x - carLeft.x + 120.0f, 1.0f);

    // Oncoming lights on the far lane.
    glow (g, { vanishing.x + 60.0f, horizon + 18.0f }, 10.0f, kAmber.withAlpha (0.8f));
    glow (g, { vanishing.x + 78.0f, horizon + 18.0f }, 10.0f, kAmber.withAlpha (0.8f));

    // A soft vignette keeps the edges dark where the editor frames the picture.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, vanishing.x, horizon,
                                             juce::Colours::black.withAlpha (0.55f), 0.0f, h, true));
    g.fillRect (0.0f, 0.0f, w, h);
    return image;
}

juce::Image ArtworkPainter::paintLockup()
{
    const float w = (float) kLockupWidth;
    juce::Image image (juce::Image::ARGB, kLockupWidth, kLockupHeight, true);
    juce::Graphics g (image);

    // The flare: a bright point with a long horizontal streak, above the name.
    const juce::Point<float> flare (w * 0.5f, 150.0f);
    // The streak is 1400 px long and 6 px tall, fading to transparent 700 px out on either side of
    // the flare.
    g.setGradientFill (juce::ColourGradient (kAmber.withAlpha (0.9f), flare.x, flare.y,
                                             kAmber.withAlpha (0.0f), flare.x + 700.0f, flare.y, true));
    g.fillRect (flare.x - 700.0f, flare.y - 3.0f, 1400.0f, 6.0f);
    glow (g, flare, 120.0f, kAmber.withAlpha (0.45f));
    glow (g, flare, 36.0f, juce::Colour (0xfffff1dc));

    juce::Font name (kFace, 250.0f, juce::Font::bold);
    name.setExtraKerningFactor (0.06f);
    juce::GlyphArrangement glyphs;
    // Fitted into one line in a box inset 40 px from each side, so the lettering shrinks rather
    // than wraps if the name does not fit at 250 px.
    glyphs.addFittedText (name, "ROADFLARE", 40.0f, 230.0f, w - 80.0f, 300.0f, juce::Justification::centred, 1);
    juce::Path lettering;
    glyphs.createPath (lettering);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The shadow is the same outline moved 8 px down and drawn first, so the copper fill covers
    // all of it but its lower edge.
    g.fillPath (lettering, juce::AffineTransform::translation (0.0f, 8.0f));
    // The vertical gradient runs over the lettering's height, from light at 250 px through kCopper
    // to dark at 520 px.
    juce::ColourGradient copper (juce::Colour (0xfff0c08a), 0.0f, 250.0f, juce::Colour (0xff8a5a30), 0.0f, 520.0f, false);
    copper.addColour (0.5, kCopper);
    g.setGradientFill (copper);
    g.fillPath (lettering);
    g.setColour (juce::Colour (0xfffff1dc).withAlpha (0.5f));
    // A thin pale outline over the fill.
    g.strokePath (lettering, juce::PathStrokeType (2.0f));

    g.setColour (kTextDim);
    g.setFont (juce::Font (kFace, 78.0f, juce::Font::bold).withExtraKerningFactor (0.35f));
    // The subtitle sits below the lettering, centred across the full width.
    g.drawText ("VOCAL THROWS", 0, 560, kLockupWidth, 100, juce::Justification::centred, false);
    return image;
}
