/*
 * Renders a RenderTimeline into an RGB image and encodes it as PNG. columnsOf first reduces the
 * timeline's points to one Column per plot pixel. draw then lays out, in order: the title, summary
 * and legend; the state bands and lane; the level and time grids; the input area and output trace;
 * and, when the timeline has detector values, the wet and dashed threshold traces. Last comes a
 * dotted marker where the input ends. Levels map to y through yOf between ScopePlot::kTopDb and
 * kBottomDb, and time maps to x at one pixels-per-second rate shared by grid, traces and marker.
 * stateColour and stateLabel serve both the legend and the bands.
 */
#include "ScopePlot.h"

#include "dsp/throw/DetectorState.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
const juce::Colour kBackground { 0xff121418 };
const juce::Colour kPlotArea { 0xff1a1d23 };
const juce::Colour kGrid { 0xff2c313a };
const juce::Colour kAxisText { 0xffa0a7b4 };
const juce::Colour kTitleText { 0xffe6e9ef };
const juce::Colour kInputColour { 0xff8a93a3 };
const juce::Colour kOutputColour { 0xfff2f2f2 };
const juce::Colour kWetColour { 0xff36d6c3 };
const juce::Colour kThresholdColour { 0xffe879f9 };

// The margins leave room for level labels on the left, the title and legend rows above, and the
// state lane, time labels and axis caption below.
constexpr int kMarginLeft = 64;
constexpr int kMarginRight = 24;
constexpr int kMarginTop = 58;
constexpr int kStateLaneHeight = 16;
// The bottom margin includes the state lane, so the plot ends above it and the lane sits inside
// the margin.
constexpr int kMarginBottom = 46 + kStateLaneHeight;

/** Every column's values: peaks are the loudest point over the column, the threshold the last one,
    the state the most eventful one (Throwing, then Ducking, then Holding, then Listening). */
struct Column
{
    // Levels start at the floor so any point's level replaces them through jmax; a column that no
    // point touches stays at the floor.
    float inputDb = RenderTimeline::kFloorDb;
    float outputDb = RenderTimeline::kFloorDb;
    float wetDb = RenderTimeline::kFloorDb;
    float thresholdDb = RenderTimeline::kFloorDb;
    // -1 marks a column no point touched: statePriority ranks it 0 so any real state wins, and
    // draw skips it.
    int state = -1;
};

// Ranks states so a column spanning several keeps the highest one; values outside the four states
// rank 0, like an untouched column.
int statePriority (int state)
{
    switch (static_cast<DetectorState> (state))
    {
        case DetectorState::Throwing: return 4;
        case DetectorState::Ducking:  return 3;
        case DetectorState::Holding:  return 2;
        case DetectorState::Listening: return 1;
    }
    return 0;
}

std::vector<Column> columnsOf (const RenderTimeline& timeline, int numColumns)
{
    // One value-initialised column per pixel; an empty render returns them all at their floor
    // defaults.
    std::vector<Column> columns ((size_t) numColumns);
    const auto total = timeline.getTotalSamples();
    if (total <= 0)
        return columns;

    // Column width in samples, kept fractional: 48000 samples over 800 columns gives 60, so a
    // point covering samples 0..119 spans columns floor(0/60) = 0 to floor(119/60) = 1.
    const double samplesPerColumn = (double) total / numColumns;

    for (const auto& point : timeline.getPoints())
    {
        const int first = juce::jlimit (0, numColumns - 1, (int) std::floor ((double) point.startSample / samplesPerColumn));
        // Uses the point's last sample, not its end, so a point ending exactly on a column
        // boundary does not spill into the next column; both ends are clamped so points past the
        // end land in the last column.
        const int last = juce::jlimit (0, numColumns - 1, (int) std::floor ((double) (point.startSample + point.numSamples - 1) / samplesPerColumn));

        for (int x = first; x <= last; ++x)
        {
            auto& column = columns[(size_t) x];
            column.inputDb = juce::jmax (column.inputDb, point.inputDb);
            column.outputDb = juce::jmax (column.outputDb, point.outputDb);
            column.wetDb = juce::jmax (column.wetDb, point.wetDb);
            // The threshold is overwritten rather than maximised, so the last point in getPoints
            // order that touches the column sets it.
            column.thresholdDb = point.thresholdDb;
            if (statePriority (point.state) > statePriority (column.state))
                column.state = point.state;
        }
    }
    return columns;
}

/** The time between labelled ticks: the first step that leaves at least minimumPixels between them. */
double tickStep (double pixelsPerSecond, double minimumPixels)
{
    // Candidate steps in ascending order; the first wide enough wins. At 10 pixels per second with
    // a 90-pixel minimum, every step up to 5 s gives at most 50 pixels, so 10 s is chosen.
    const double steps[] = { 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 3600.0 };
    for (const double step : steps)
        if (step * pixelsPerSecond >= minimumPixels)
            return step;
    // Fallback when even an hour of ticks would be narrower than the minimum.
    return 7200.0;
}

juce::String secondsText (double seconds, double step)
{
    // Decimals follow the step: two below 0.1 s, one below 1 s, none otherwise, so a 0.05 s step
    // labels "0.05" and a 2 s step labels "4".
    return juce::String (seconds, step < 1.0 ? (step < 0.1 ? 2 : 1) : 0);
}

/** Draws a legend entry at x and returns where the next one starts. */
float drawLegendEntry (juce::Graphics& g, float x, float y, juce::Colour colour, const juce::String& text, bool asBlock)
{
    g.setColour (colour);
    // A block swatch marks area-like series (input, states), a thin bar marks line traces.
    if (asBlock)
        g.fillRect (x, y + 3.0f, 14.0f, 10.0f);
    else
        g.fillRect (x, y + 7.0f, 16.0f, 3.0f);

    g.setColour (kAxisText);
    g.setFont (juce::Font (13.0f));
    // The text is measured so the returned x leaves the 20-pixel swatch, the text and an 18-pixel
    // gap before the next entry.
    const float textWidth = (float) g.getCurrentFont().getStringWidth (text);
    g.drawText (text, juce::Rectangle<float> (x + 20.0f, y, textWidth + 4.0f, 16.0f), juce::Justification::centredLeft, false);
    return x + 20.0f + textWidth + 18.0f;
}
} // namespace

juce::Colour ScopePlot::stateColour (int state)
{
    switch (static_cast<DetectorState> (state))
    {
        case DetectorState::Listening: return juce::Colour (0xff2f7a45);   // dim green
        case DetectorState::Holding:   return juce::Colour (0xffffb020);   // amber
        case DetectorState::Throwing:  return juce::Colour (0xffff4d1f);   // hot orange-red
        case DetectorState::Ducking:   return juce::Colour (0xff3d7eff);   // blue
    }
    // Unknown states get the plot-area colour, so a band in it would not stand out from the plot.
    return kPlotArea;
}

juce::String ScopePlot::stateLabel (int state)
{
    switch (static_cast<DetectorState> (state))
    {
        case DetectorState::Listening: return "ACTIVE";
        case DetectorState::Holding:   return "HOLD";
        case DetectorState::Throwing:  return "BREAKOUT";
        case DetectorState::Ducking:   return "DUCK";
    }
    return {};
}

juce::Image ScopePlot::draw (const RenderTimeline& timeline, int width, int height, const juce::String& caption)
{
    // The final argument clears the image before the background fill.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (kBackground);

    const juce::Rectangle<int> plot (kMarginLeft, kMarginTop, width - kMarginLeft - kMarginRight,
                                     height - kMarginTop - kMarginBottom);
    // The lane sits 4 pixels below the plot at the same x and width, so each column's band and
    // lane pixel line up.
    const juce::Rectangle<int> stateLane (plot.getX(), plot.getBottom() + 4, plot.getWidth(), kStateLaneHeight);
    // One column per horizontal plot pixel.
    const auto columns = columnsOf (timeline, plot.getWidth());
    const bool hasDetector = timeline.hasDetectorValues();

    const double totalSeconds = (double) timeline.getTotalSamples() / timeline.getSampleRate();
    // An empty render falls back to 1 pixel per second, avoiding a division by zero; the time loop
    // then draws only the tick at 0.
    const double pixelsPerSecond = totalSeconds > 0.0 ? plot.getWidth() / totalSeconds : 1.0;

    auto yOf = [&plot] (float decibels)
    {
        // Levels outside the range pin to the plot's edges; -45 dB sits at (0 - -45) / 90 = half
        // the plot's height.
        const float clamped = juce::jlimit (kBottomDb, kTopDb, decibels);
        return (float) plot.getY() + (kTopDb - clamped) / (kTopDb - kBottomDb) * (float) plot.getHeight();
    };
    // Each column's point is placed at its pixel's centre.
    auto xOf = [&plot] (size_t column) { return (float) plot.getX() + (float) column + 0.5f; };

    // Title row and legend
    g.setColour (kTitleText);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (caption, juce::Rectangle<int> (kMarginLeft, 8, width - kMarginLeft - kMarginRight, 20),
                juce::Justification::centredLeft, true);

    {
        juce::String summary = juce::String (totalSeconds, 1) + " s";
        // Without detector values the summary states that in place of the throw count, and the
        // legend below omits the detector entries.
        summary << (hasDetector ? "   throws fired: " + juce::String (timeline.throwsFired)
                                : "   detector, threshold and wet are not visible through the plug-in");
        g.setColour (kAxisText);
        g.setFont (juce::Font (13.0f));
        g.drawText (summary, juce::Rectangle<int> (kMarginLeft, 8, width - kMarginLeft - kMarginRight, 20),
                    juce::Justification::centredRight, true);

        float x = (float) kMarginLeft;
        const float y = 32.0f;
        // Entries are chained through each call's returned x along one row at y = 32.
        x = drawLegendEntry (g, x, y, kInputColour, "input", true);
        x = drawLegendEntry (g, x, y, kOutputColour, "output", false);
        if (hasDetector)
        {
            x = drawLegendEntry (g, x, y, kWetColour, "wet", false);
            x = drawLegendEntry (g, x, y, kThresholdColour, "threshold", false);
            for (int state = 0; state < 4; ++state)
                x = drawLegendEntry (g, x, y, stateColour (state), stateLabel (state), true);
        }
    }

    // The plot area is filled before the bands so they sit on top of it.
    g.setColour (kPlotArea);
    g.fillRect (plot);

    // Detector state: faint bands behind the traces and a solid lane under them
    if (hasDetector)
    {
        for (size_t column = 0; column < columns.size(); ++column)
        {
            const int state = columns[column].state;
            // Untouched columns get neither band nor lane pixel.
            if (state < 0)
                continue;
            const auto colour = stateColour (state);
            const int x = plot.getX() + (int) column;
            // State 0 gets a fainter band than the others, behind the traces; the lane below shows
            // every state at full colour.
            g.setColour (colour.withAlpha (state == 0 ? 0.10f : 0.22f));
            g.fillRect (x, plot.getY(), 1, plot.getHeight());
            g.setColour (colour);
            g.fillRect (x, stateLane.getY(), 1, stateLane.getHeight());
        }
    }

    // Level grid and labels
    g.setFont (juce::Font (12.0f));
    // Grid lines every 10 dB from the top level down to the bottom, labelled right-aligned in the
    // left margin.
    for (int decibels = (int) kTopDb; decibels >= (int) kBottomDb; decibels -= 10)
    {
        const float y = yOf ((float) decibels);
        g.setColour (kGrid);
        g.drawHorizontalLine (juce::roundToInt (y), (float) plot.getX(), (float) plot.getRight());
        g.setColour (kAxisText);
        g.drawText (juce::String (decibels), juce::Rectangle<float> (0.0f, y - 8.0f, (float) kMarginLeft - 8.0f, 16.0f),
                    juce::Justification::centredRight, false);
    }

    // Time grid and labels
    const double step = tickStep (pixelsPerSecond, 90.0);
    // The small epsilon keeps a tick landing exactly on the render's end despite the error that
    // builds up from adding the step repeatedly.
    for (double seconds = 0.0; seconds <= totalSeconds + 1.0e-9; seconds += step)
    {
        const float x = (float) plot.getX() + (float) (seconds * pixelsPerSecond);
        g.setColour (kGrid);
        g.drawVerticalLine (juce::roundToInt (x), (float) plot.getY(), (float) plot.getBottom());
        g.setColour (kAxisText);
        // Time labels sit under the state lane, centred on their tick.
        g.drawText (secondsText (seconds, step), juce::Rectangle<float> (x - 40.0f, (float) stateLane.getBottom() + 4.0f, 80.0f, 16.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (kAxisText);
    g.drawText ("time (s)", juce::Rectangle<int> (plot.getX(), height - 20, plot.getWidth(), 16), juce::Justification::centred, false);
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Rotates -90 degrees about a point at x = 12 on the plot's vertical centre, so the label
        // box centred there reads bottom to top.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 12.0f, (float) plot.getCentreY()));
        g.drawText ("level (dBFS)", juce::Rectangle<float> (12.0f - 60.0f, (float) plot.getCentreY() - 8.0f, 120.0f, 16.0f),
                    juce::Justification::centred, false);
    }
    if (hasDetector)
        g.drawText ("state", juce::Rectangle<int> (0, stateLane.getY(), kMarginLeft - 8, stateLane.getHeight()),
                    juce::Justification::centredRight, false);

    // Traces are drawn only when the plot has at least one column.
    if (! columns.empty())
    {
        // Input level as a filled area
        juce::Path inputArea;
        // The input path runs from the bottom-left corner through every column's level to the
        // bottom-right corner and closes, so the fill covers everything below the level.
        inputArea.startNewSubPath ((float) plot.getX(), (float) plot.getBottom());
        for (size_t column = 0; column < columns.size(); ++column)
            inputArea.lineTo (xOf (column), yOf (columns[column].inputDb));
        inputArea.lineTo ((float) plot.getRight(), (float) plot.getBottom());
        inputArea.closeSubPath();
        g.setColour (kInputColour.withAlpha (0.45f));
        g.fillPath (inputArea);

        // Takes a pointer to a Column member, so one lambda builds the output, wet and threshold
        // paths.
        auto trace = [&columns, &xOf, &yOf] (float Column::*field)
        {
            juce::Path path;
            for (size_t column = 0; column < columns.size(); ++column)
            {
                const juce::Point<float> point (xOf (column), yOf (columns[column].*field));
                if (column == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
            return path;
        };

        g.setColour (kOutputColour.withAlpha (0.85f));
        g.strokePath (trace (&Column::outputDb), juce::PathStrokeType (1.2f));

        if (hasDetector)
        {
            g.setColour (kWetColour);
            g.strokePath (trace (&Column::wetDb), juce::PathStrokeType (1.6f));

            juce::Path dashed;
            const float dashes[] = { 6.0f, 4.0f };
            // createDashedStroke produces the outline of 6-on, 4-off dashes, which is why it is
            // filled rather than stroked.
            juce::PathStrokeType (1.4f).createDashedStroke (dashed, trace (&Column::thresholdDb), dashes, 2);
            g.setColour (kThresholdColour);
            g.fillPath (dashed);
        }
    }

    // Where the input ends and the tail begins
    if (timeline.inputSamples > 0 && timeline.inputSamples < timeline.getTotalSamples())
    {
        // Uses the same pixels-per-second rate as the time grid, so the marker lines up with the
        // tick labels.
        const float x = (float) plot.getX() + (float) ((double) timeline.inputSamples / timeline.getSampleRate() * pixelsPerSecond);
        juce::Path line;
        line.startNewSubPath (x, (float) plot.getY());
        line.lineTo (x, (float) plot.getBottom());
        juce::Path dashed;
        const float dashes[] = { 2.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (kAxisText);
        g.fillPath (dashed);
        g.drawText ("tail", juce::Rectangle<float> (x + 4.0f, (float) plot.getY() + 2.0f, 60.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }

    // The border is drawn last so bands and traces do not cover it.
    g.setColour (kGrid);
    g.drawRect (plot);
    return image;
}

bool ScopePlot::writePng (const juce::Image& image, juce::OutputStream& stream)
{
    juce::PNGImageFormat png;
    // Returns the encoder's result, so a failing stream surfaces as false.
    return png.writeImageToStream (image, stream);
}
