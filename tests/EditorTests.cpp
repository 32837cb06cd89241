// The editor under a real (virtual) display: lifetime, bindings, the time knob, scaling, the
// scope's mouse mapping, the header texts, the tooltips and a snapshot of the whole window.
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

namespace
{
// Turns a value in the parameter's own units into its normalised 0..1 form through the parameter's
// range, then sets it with host notification so anything bound to the parameter sees the change.
// The id must name a parameter in the processor's tree, because the pointer is used without a
// check.
void setParameter (RoadflareProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

// Reads the normalised value and maps it back through the same range, so the tests compare in real
// units such as dB, ms or a choice index.
float parameterValue (RoadflareProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// The cast yields null when the created editor is not a RoadflareEditor, which the lifetime test
// asserts against. The returned pointer owns the editor, so leaving its scope closes the editor.
std::unique_ptr<RoadflareEditor> openEditor (RoadflareProcessor& processor)
{
    return std::unique_ptr<RoadflareEditor> (dynamic_cast<RoadflareEditor*> (processor.createEditor()));
}

// Builds a synthetic press on the main mouse source at (x, y) in the component's own coordinates,
// with no modifiers, default pressure, one click and the same point as the down position. The
// tests pass it straight to mouseDown, mouseDrag and mouseUp instead of going through the desktop.
juce::MouseEvent pressAt (juce::Component& component, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, juce::Time::getCurrentTime(), position,
                             juce::Time::getCurrentTime(), 1, false);
}
}

// Covers two full open, show, pump and close cycles on one processor, then a third editor that
// lives while a separate thread keeps calling processBlock.
TEST (EditorLifetime, OpensAndClosesTwiceAndWhileAudioRuns)
{
    RoadflareProcessor processor;
    for (int round = 0; round < 2; ++round)
    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        pumpMessages (80);
    }

    // The processor is prepared before the audio thread starts, so the first processBlock already
    // has a sample rate and block size.
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // Captures by reference, so the loop sees the running flag flip and the test can read the
    // block count after join.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);
        while (running.load())
        {
            // The input alternates every 40 blocks. Blocks 0 to 39 get seeded noise in ±0.25,
            // blocks 40 to 79 get silence, and so on, so the detector sees both sound and rests
            // while the editor paints.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (channel, i, (blocks.load() / 40) % 2 == 0 ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    {
        // Opened while audio runs. The pumped messages and the forced snapshot make the editor
        // paint and poll while processBlock writes on the other thread.
        auto editor = openEditor (processor);
        editor->setVisible (true);
        pumpMessages (300);
        editor->createComponentSnapshot (editor->getLocalBounds());
    }
    // The editor is destroyed at the end of the block above, before the thread stops, so teardown
    // also happens during processing.
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    processor.releaseResources();
}

TEST (EditorControls, FollowTheirParametersAndDriveThem)
{
    RoadflareProcessor processor;
    auto editor = openEditor (processor);

    // Each case pairs a knob with its parameter id and a target value inside that parameter's
    // range.
    struct KnobCase { juce::Slider* knob; const char* id; float value; };
    const KnobCase knobs[] {
        { &editor->escapeKnob, "escape", 80.0f }, { &editor->thresholdKnob, "threshold", -41.5f },
        { &editor->holdKnob, "hold", 320.0f }, { &editor->mixKnob, "mix", 72.5f },
        { &editor->feedbackKnob, "feedback", 61.0f }, { &editor->glossKnob, "gloss", 33.0f },
        { &editor->lowCutKnob, "lowCut", 180.0f }, { &editor->verbHoldKnob, "verbConfirm", 150.0f },
    };
    // Checks both directions for each knob: a parameter change moves the knob, then moving the
    // knob back to the old value moves the parameter. No messages are pumped between the steps.
    for (const auto& c : knobs)
    {
        SCOPED_TRACE (c.id);
        const float before = parameterValue (processor, c.id);
        setParameter (processor, c.id, c.value);
        EXPECT_NEAR (c.knob->getValue(), parameterValue (processor, c.id), 1e-3);
        c.knob->setValue (before, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (processor, c.id), before, 1e-2);
    }

    // Choice index 0 shows as item id 1, so combo ids are the choice index plus one. Selecting id
    // 3 below therefore writes index 2.
    setParameter (processor, "routing", 0.0f);
    EXPECT_EQ (editor->routingBox.getSelectedId(), 1);
    EXPECT_EQ (editor->routingBox.getText(), "Delay");
    editor->routingBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue (processor, "routing"), 2.0f);

    setParameter (processor, "glossLpf", 1.0f);
    EXPECT_TRUE (editor->autoLpfButton.getToggleState());
    editor->autoLpfButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue (processor, "glossLpf"), 0.0f);

    // The threshold knob greys out while the automatic threshold is on.
    setParameter (processor, "autoThresh", 1.0f);
    // Messages are pumped before checking, so the greying is allowed to arrive through the message
    // loop rather than at once.
    pumpMessages (80);
    EXPECT_FALSE (editor->thresholdKnob.isEnabled());
    EXPECT_NEAR (editor->thresholdKnob.getAlpha(), 0.35f, 0.005f);
    setParameter (processor, "autoThresh", 0.0f);
    pumpMessages (80);
    EXPECT_TRUE (editor->thresholdKnob.isEnabled());
    EXPECT_FLOAT_EQ (editor->thresholdKnob.getAlpha(), 1.0f);

    // Captions: the character section's in a brightened dust, the others dim.
    std::set<juce::uint32> dustCaptions, otherCaptions;
    // Every label here is expected to be attached to a component, because owner is dereferenced. A
    // caption counts as the character section's when its owner is a Slider whose thumb colour is
    // kDust.
    for (const auto& label : editor->getLabels())
    {
        const auto colour = label->findColour (juce::Label::textColourId).getARGB();
        const auto* owner = label->getAttachedComponent();
        const bool dust = owner->findColour (juce::Slider::thumbColourId) == juce::Colour (RoadflareEditor::kDust)
                          && dynamic_cast<const juce::Slider*> (owner) != nullptr;
        (dust ? dustCaptions : otherCaptions).insert (colour);
        // Each caption sits directly on top of its control and matches its width.
        EXPECT_EQ (label->getBottom(), owner->getY()) << label->getText();
        EXPECT_EQ (label->getWidth(), owner->getWidth()) << label->getText();
    }
    // All character-section captions share one colour, 0xffacb884, which the knob-look test shows
    // is kDust brightened by 0.35.
    EXPECT_EQ (dustCaptions, std::set<juce::uint32> { 0xffacb884 });

    // Value boxes take the knob look's colours.
    int valueBoxes = 0;
    // A slider's value box is a child Label. Exactly one is expected on the hold knob, with the
    // look's text colour and a fully transparent outline.
    for (auto* child : editor->holdKnob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            ++valueBoxes;
            EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xffd7c9b2u);
            EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);
        }
    EXPECT_EQ (valueBoxes, 1);
    EXPECT_EQ (otherCaptions, std::set<juce::uint32> { RoadflareEditor::kTextDim });
}

TEST (EditorTimeKnob, StepsDivisionsWhenSyncedAndMillisecondsWhenFree)
{
    RoadflareProcessor processor;
    // delaySync is set before the editor opens, so the knob's first range and mode come from it.
    setParameter (processor, "delaySync", 2.0f);
    auto editor = openEditor (processor);
    auto& knob = editor->timeKnob;

    // While synced, the knob's value is the delaySync choice index itself. Its range ends at 8, it
    // has no text box, and its text is the division name, so 2 reads "1/4".
    EXPECT_EQ (knob.getValue(), 2.0);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getTextFromValue (2.0), "1/4");
    EXPECT_EQ (knob.getMaximum(), 8.0);

    // Step 8 shows as "1/16T" in the sync box and writes choice 8 back to delaySync.
    knob.setValue (8.0, juce::sendNotificationSync);
    EXPECT_EQ (editor->syncBox.getText(), "1/16T");
    EXPECT_EQ (parameterValue (processor, "delaySync"), 8.0f);

    setParameter (processor, "delayMs", 900.0f);
    EXPECT_EQ (knob.getValue(), 8.0) << "a synced knob ignores the free time";

    // Item id 10 is choice index 9, which the check below shows is the Free mode. The knob then
    // switches to a 20 to 2000 ms range with a text box and takes the stored delayMs of 900.
    editor->syncBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.getMinimum(), 20.0);
    EXPECT_EQ (knob.getMaximum(), 2000.0);
    EXPECT_NEAR (knob.getValue(), 900.0, 0.5);
    // Milliseconds are shown without decimals and cut rather than rounded, so 350.7 reads "350
    // ms".
    EXPECT_EQ (knob.getTextFromValue (350.7), "350 ms");

    setParameter (processor, "delayMs", 1200.0f);
    EXPECT_NEAR (knob.getValue(), 1200.0, 0.5);
    // In Free mode the knob writes delayMs and leaves delaySync at 9.
    knob.setValue (480.0, juce::sendNotificationSync);
    EXPECT_NEAR (parameterValue (processor, "delayMs"), 480.0f, 0.5f);
    EXPECT_EQ (parameterValue (processor, "delaySync"), 9.0f);

    // Going back to id 3 (index 2, "1/4") returns the knob to step 2, while the free time of 480
    // ms stays stored for later.
    editor->syncBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (knob.getValue(), 2.0);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_NEAR (parameterValue (processor, "delayMs"), 480.0f, 0.5f);
}

TEST (EditorRouteBox, ListsTheFactoryRoutesAndFollowsTheProcessor)
{
    RoadflareProcessor processor;
    auto editor = openEditor (processor);
    auto& box = editor->routeBox;
    // The box lists one item per factory program, in program order, with ids equal to the program
    // index plus one.
    ASSERT_EQ (box.getNumItems(), processor.getNumPrograms());
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_EQ (box.getItemText (i), processor.getProgramName (i));

    // Choosing id 5 loads program 4 at once, because the notification is synchronous.
    box.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentProgram(), 4);

    // The buttons select the neighbour with an asynchronous change, which loads it.
    editor->nextButton.onClick();
    pumpMessages (80);
    EXPECT_EQ (box.getSelectedId(), 6);
    EXPECT_EQ (processor.getCurrentProgram(), 5);

    // A program change made from the processor side also reaches the box once messages are pumped,
    // so id 1 is shown for program 0.
    processor.setCurrentProgram (0);
    pumpMessages (80);
    EXPECT_EQ (box.getSelectedId(), 1);
    // Stepping back from the first program wraps to the last one.
    editor->prevButton.onClick();
    pumpMessages (80);
    EXPECT_EQ (processor.getCurrentProgram(), processor.getNumPrograms() - 1);
    EXPECT_EQ (box.getText(), processor.getProgramName (processor.getNumPrograms() - 1));
}

TEST (EditorScale, OpeningScaleFromStoredValueOrDisplay)
{
    const juce::Rectangle<int> laptop (0, 0, 1280, 800), large (0, 0, 2560, 1440), none;
    struct Case { juce::var stored; juce::Rectangle<int> display; float expected; };
    // Stored numbers 1.2, 1.5 and 0.6 are used as they are. The values 0.5 and 2.0, and the string
    // "1.2", are rejected, so the display decides. A 1280x800 area gives 720/1072 ≈ 0.672 of the
    // 1072-pixel base height. A 2560x1440 area or an empty one gives 0.8.
    const Case cases[] {
        { juce::var(), laptop, 720.0f / 1072.0f },
        { juce::var(), large, 0.8f },
        { juce::var(), none, 0.8f },
        { 1.2, laptop, 1.2f },
        { 0.5, large, 0.8f },
        { 2.0, large, 0.8f },
        { "1.2", large, 0.8f },
        { 1.5, none, 1.5f },
        { 0.6, none, 0.6f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (RoadflareEditor::openingScale (c.stored, c.display), c.expected, 1e-4) << c.stored.toString();
}

TEST (EditorScale, WindowSizeFollowsAndStoresTheScale)
{
    RoadflareProcessor processor;
    processor.parameters.state.setProperty ("guiScaleUI", 1.2, nullptr);
    {
        auto editor = openEditor (processor);
        // At scale 1.2 the 1100x1072 base becomes 1320 wide and 1072 × 1.2 = 1286.4 high, shown as
        // 1286.
        EXPECT_EQ (editor->getWidth(), 1320);
        EXPECT_EQ (editor->getHeight(), 1286);
        EXPECT_NEAR (editor->getUiScale(), 1.2f, 1e-6);

        // Resizing to 1650 wide gives 1650 / 1100 = 1.5. That scale is stored in the state, and
        // the scaled content fills the whole window.
        editor->setSize (1650, 1608);
        EXPECT_FLOAT_EQ (editor->getUiScale(), 1.5f);
        EXPECT_DOUBLE_EQ ((double) processor.parameters.state.getProperty ("guiScaleUI"), 1.5);
        const auto transformed = editor->content.getBoundsInParent();
        EXPECT_EQ (transformed, juce::Rectangle<int> (0, 0, 1650, 1608));

        // A change below the storing tolerance leaves the stored value alone.
        processor.parameters.state.setProperty ("guiScaleUI", 1.5003, nullptr);
        editor->setSize (1650, 1608 - 1);
        editor->setSize (1650, 1608);
        EXPECT_DOUBLE_EQ ((double) processor.parameters.state.getProperty ("guiScaleUI"), 1.5003);

        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // The limits match scales 0.6 and 1.5 of the base size: 660 = 0.6 × 1100, 1650 = 1.5 ×
        // 1100, 643 ≈ 0.6 × 1072 and 1608 = 1.5 × 1072. The aspect ratio is locked to 1100:1072.
        EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1100.0 / 1072.0, 1e-9);
        EXPECT_EQ (constrainer->getMinimumWidth(), 660);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1650);
        EXPECT_EQ (constrainer->getMinimumHeight(), 643);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1608);
    }

    // A stored 2.0 is out of range, so the editor must open at the scale fitted to the primary
    // display's user area, or to an empty area when there is no display.
    processor.parameters.state.setProperty ("guiScaleUI", 2.0, nullptr);
    auto editor = openEditor (processor);
    const float fitted = RoadflareEditor::openingScale ({}, juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                                                                ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                                                                : juce::Rectangle<int>());
    EXPECT_NEAR (editor->getUiScale(), fitted, 1e-3);
}

TEST (EditorScope, PressSetsThresholdFromHeightAndTakesOverFromAuto)
{
    RoadflareProcessor processor;
    // autoThresh is on before the editor opens, so the caption starts with the AUTO prefix.
    setParameter (processor, "autoThresh", 1.0f);
    auto editor = openEditor (processor);
    auto& scope = editor->scope;
    ASSERT_EQ (scope.getHeight(), 82);

    // Judging by these checks, the scope maps 0 dB to y = 8 and -60 dB to y = 74, that is 66
    // pixels for 60 dB. So -20 dB lands at 8 + 20/60 × 66 = 30.
    EXPECT_NEAR (scope.yForDb (-20.0f), 30.0f, 1e-4);
    EXPECT_EQ (scope.thresholdCaption().substring (0, 5), "AUTO ");

    // A press at y = 41 gives (41 − 8) / 66 × 60 = 30, so -30 dB. The press also switches the
    // automatic threshold off, and the caption then shows one decimal.
    scope.mouseDown (pressAt (scope, 500, 41));
    scope.mouseUp (pressAt (scope, 500, 41));
    EXPECT_EQ (parameterValue (processor, "autoThresh"), 0.0f);
    EXPECT_NEAR (parameterValue (processor, "threshold"), -30.0f, 0.05f);
    EXPECT_EQ (scope.thresholdCaption(), "THRESHOLD -30.0 dB");

    struct Press { int x, y; float expectedDb; };
    // x plays no part. y = 8 gives 0 dB, y = 74 gives -60 dB, and y = 0 and y = 81 lie outside
    // that band and clamp to 0 and -60. y = 30 gives -20 dB.
    const Press presses[] { { 0, 8, 0.0f }, { 1040, 74, -60.0f }, { 3, 0, 0.0f }, { 600, 81, -60.0f }, { 20, 30, -20.0f } };
    for (const auto& p : presses)
    {
        scope.mouseDown (pressAt (scope, p.x, p.y));
        scope.mouseUp (pressAt (scope, p.x, p.y));
        EXPECT_NEAR (parameterValue (processor, "threshold"), p.expectedDb, 0.05f) << p.x << "," << p.y;
        EXPECT_NEAR (scope.getThresholdDb(), p.expectedDb, 0.05f);
    }

    // A drag moves the line through one gesture.
    scope.mouseDown (pressAt (scope, 100, 20));
    scope.mouseDrag (pressAt (scope, 900, 52));
    scope.mouseUp (pressAt (scope, 900, 52));
    EXPECT_NEAR (parameterValue (processor, "threshold"), -40.0f, 0.05f);
    EXPECT_EQ (parameterValue (processor, "autoThresh"), 0.0f);
}

TEST (EditorHeader, FaultPlateText)
{
    struct Case { int guards, hot; const char* text; };
    // A zero count leaves its part out, and two parts are joined by three spaces.
    const Case cases[] { { 0, 0, "" }, { 3, 0, "GUARD x3" }, { 0, 12, "HOT x12" }, { 3, 12, "GUARD x3   HOT x12" } };
    for (const auto& c : cases)
        EXPECT_EQ (RoadflareEditor::faultText (c.guards, c.hot), c.text);
}

TEST (EditorKnobLook, GeometryAndBrightening)
{
    const float start = 1.2f * juce::MathConstants<float>::pi, end = 2.8f * juce::MathConstants<float>::pi;
    // The value 0.5 sits halfway from 1.2π to 2.8π, so the angle is 2π. The radius 34 is half of
    // the smaller side, 74, less 3.
    const auto k = KnobLNF::knobGeometry (0, 0, 90, 74, 0.5f, start, end);
    EXPECT_FLOAT_EQ (k.radius, 34.0f);
    EXPECT_NEAR (k.capRadius, 24.42f, 1e-4);
    EXPECT_NEAR (k.pointerDistance, 16.1172f, 1e-3);
    EXPECT_NEAR (k.dotRadius, 3.91f, 1e-4);
    EXPECT_NEAR (k.angle, 2.0f * juce::MathConstants<float>::pi, 1e-5) << "the middle of the range points straight up";
    // Even a knob only 6 pixels wide gets a dot radius of 2.
    EXPECT_FLOAT_EQ (KnobLNF::knobGeometry (0, 0, 6, 40, 0.0f, start, end).dotRadius, 2.0f);

    EXPECT_EQ (KnobLNF::brighten (juce::Colour (RoadflareEditor::kDust), 0.35f).getARGB(), 0xffacb884u);
    // Alpha is kept as 0x80, while each black channel rises to 0x33.
    EXPECT_EQ (KnobLNF::brighten (juce::Colour (0x80000000), 0.25f).getARGB(), 0x80333333u);

    KnobLNF lnf;
    const auto shortTip = lnf.layoutTooltip ("Next route.");
    const auto shortBounds = lnf.getTooltipBounds ("Next route.", { 100, 100 }, { 0, 0, 1000, 800 });
    // The box adds 18 pixels of width and 14 of height to the laid-out text. With the mouse at
    // (100, 100), it is placed 22 pixels right and 8 pixels down.
    EXPECT_EQ (shortBounds.getWidth(), (int) shortTip.getWidth() + 18);
    EXPECT_EQ (shortBounds.getHeight(), (int) shortTip.getHeight() + 14);
    EXPECT_EQ (shortBounds.getPosition(), juce::Point<int> (122, 108));

    const juce::String longTip ("Time: In sync mode this knob steps through the note divisions. In Free mode it dials the delay time in milliseconds.");
    // A long tip wraps to at most 258 pixels wide. Near the bottom-right of the area, it is placed
    // left of and above the mouse at (900, 700).
    const auto longBounds = lnf.getTooltipBounds (longTip, { 900, 700 }, { 0, 0, 1000, 800 });
    EXPECT_LE (longBounds.getWidth(), 258);
    EXPECT_GT (longBounds.getHeight(), shortBounds.getHeight());
    EXPECT_LT (longBounds.getRight(), 900);
    EXPECT_LT (longBounds.getBottom(), 700);
}

TEST (EditorTooltips, EveryControlExplainsItself)
{
    RoadflareProcessor processor;
    auto editor = openEditor (processor);

    std::set<juce::String> texts;
    int controls = 0;
    // Every non-Label child of the content must take a tooltip. The assertion stops the test at
    // the first child that cannot.
    for (auto* child : editor->content.getChildren())
    {
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            continue;
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (child);
        ASSERT_NE (client, nullptr);
        const auto tip = client->getTooltip();
        EXPECT_TRUE (tip.isNotEmpty()) << child->getName();
        texts.insert (tip);
        ++controls;
    }
    // The set removes duplicates, so its size equals the count only when every text is different.
    EXPECT_EQ ((int) texts.size(), controls) << "each control has its own text";

    EXPECT_EQ (editor->thresholdKnob.getTooltip(), "Threshold: The level line the detector watches - when the source drops below it, a rest begins. You can also drag the line on the scope. Inert while AUTO is on.");
    EXPECT_EQ (editor->syncBox.getTooltip(), "Time: Tempo-synced note divisions that follow the host BPM, or Free for exact milliseconds.");
    EXPECT_EQ (editor->timeKnob.getTooltip(), "Time: In sync mode this knob steps through the note divisions. In Free mode it dials the delay time in milliseconds.");
    EXPECT_EQ (editor->prevButton.getTooltip(), "Previous route.");
    EXPECT_TRUE (editor->scope.getTooltip().startsWith ("Detection scope: input level in blue"));
}

TEST (EditorSnapshot, WholeWindowAtScaleOne)
{
    RoadflareProcessor processor;
    processor.parameters.state.setProperty ("guiScaleUI", 1.0, nullptr);
    auto editor = openEditor (processor);
    // At scale 1.0 the window is the 1100x1072 base size.
    ASSERT_EQ (editor->getWidth(), 1100);
    ASSERT_EQ (editor->getHeight(), 1072);

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (snapshot.getWidth(), 1100);

    // Any earlier file is deleted first. The PNG is written, closed at the end of the block, then
    // reloaded to confirm it decodes at full size, and it stays in the working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-snapshot.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, out));
    }
    const auto reloaded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_EQ (reloaded.getWidth(), 1100);
    ASSERT_EQ (reloaded.getHeight(), 1072);

    // The idle detector lights ACTIVE in amber; HOLD stays dark.
    const auto active = snapshot.getPixelAt (30, 160);
    EXPECT_GT (active.getRed(), 200);
    EXPECT_GT (active.getGreen(), 130);
    EXPECT_LT (active.getBlue(), 90);
    EXPECT_LT (snapshot.getPixelAt (124, 160).getBrightness(), 0.25f);

    // The embedded pictures: the lockup's copper lettering in the header's right band, the
    // city glow of the header picture left of it.
    bool copperLettering = false;
    // The scan stops at the first pixel along row 96 that is both bright in red and clearly redder
    // than blue.
    for (int x = 880; x < 1080 && ! copperLettering; ++x)
    {
        const auto c = snapshot.getPixelAt (x, 96);
        copperLettering = c.getRed() > 150 && c.getRed() > c.getBlue() + 60;
    }
    EXPECT_TRUE (copperLettering);
    const auto glowPixel = snapshot.getPixelAt (420, 60);
    EXPECT_GT (glowPixel.getRed(), glowPixel.getBlue());

    // Panels are dark, the delay panel's edge carries its headlight accent.
    const auto panel = snapshot.getPixelAt (1060, 700);
    EXPECT_LT (panel.getBrightness(), 0.2f);
    const auto edge = snapshot.getPixelAt (16, 650);
    EXPECT_GT (edge.getBlue(), edge.getRed());

    // The threshold line in manual red on the scope: -32 dB sits at y = 228 + 8 + 32/60 * 66.
    setParameter (processor, "autoThresh", 0.0f);
    const auto manual = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const int lineY = 228 + 8 + juce::roundToInt (32.0f / 60.0f * 66.0f);
    bool foundRed = false;
    for (int dy = -1; dy <= 1 && ! foundRed; ++dy)
        for (int x = 40; x < 46 && ! foundRed; ++x)
        {
            const auto c = manual.getPixelAt (x, lineY + dy);
            foundRed = c.getRed() > 150 && c.getGreen() < 110;
        }
    EXPECT_TRUE (foundRed);

    // The texture is identical on every paint.
    const auto again = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    int differing = 0;
    for (int y = 330; y < 1072; y += 3)
        for (int x = 0; x < 1100; x += 3)
            differing += again.getPixelAt (x, y) == manual.getPixelAt (x, y) ? 0 : 1;
    EXPECT_EQ (differing, 0);
}

TEST (EditorSnapshot, BreakoutLampLightsWhileAThrowRings)
{
    RoadflareProcessor processor;
    processor.parameters.state.setProperty ("guiScaleUI", 1.0, nullptr);
    // A manual threshold keeps the detector's level fixed while the test feeds the phrase.
    setParameter (processor, "autoThresh", 0.0f);
    auto editor = openEditor (processor);

    // A phrase, then silence until the detector publishes BREAKOUT (state 2).
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The first 60 blocks, about 0.64 s at 48 kHz, carry a sine at 0.3 amplitude and 0.06 rad per
    // sample, about 458 Hz. Silence follows until the engine publishes state 2, for at most 400
    // blocks in all.
    for (int block = 0; block < 400 && processor.getEngine().getPublishedState() != 2; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float sample = block < 60 ? 0.3f * (float) std::sin (0.06 * (block * 512 + i)) : 0.0f;
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);
    }
    ASSERT_EQ (processor.getEngine().getPublishedState(), 2);

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto breakout = snapshot.getPixelAt (200, 160);   // left of the caption, inside the lamp
    EXPECT_GT (breakout.getRed(), 200);
    EXPECT_LT (breakout.getBlue(), 100);
    // Only one lamp is lit at a time: ACTIVE goes dark while BREAKOUT is lit.
    EXPECT_LT (snapshot.getPixelAt (30, 160).getBrightness(), 0.25f) << "ACTIVE is dark while BREAKOUT is lit";
}
