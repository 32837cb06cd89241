/*
 * The editor lays every control out on one content component at the fixed design size, binds the
 * controls to the processor's parameter tree through attachments, and scales that whole component
 * with one affine transform when the window is resized. A 33 ms timer repaints the scope, the lamp
 * strip and the fault plate, keeps the route box in step with the processor's current route, and
 * greys the threshold knob while auto threshold is on. The time knob is bound by hand to two
 * parameters and switches between note divisions and milliseconds whenever delaySync changes. The
 * route box lists factory programs as ids 1..n and user route files from kFirstUserRouteId upward;
 * loading, stepping and saving all go through those ids.
 */
#include "plugin/PluginEditor.h"

#include "plugin/FactoryRoutes.h"
#include "plugin/UserRoutes.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <cmath>

// Only these two design-space areas are repainted on each tick, so whatever drawHeaderLamps and
// drawFaultPlate draw must stay inside them. The fault plate ends at x 846 and grows leftward by
// 7.2 px per character plus 8, so text of up to 41 characters (7.2 * 41 + 8 = 303.2) fits within
// this 310-wide area.
const juce::Rectangle<int> RoadflareEditor::kLampStrip { 16, 142, 350, 38 };
const juce::Rectangle<int> RoadflareEditor::kFaultPlate { 540, 4, 310, 34 };

namespace
{
// The order matches delaySync's choice indices: syncBox lists these names, and configureTimeKnob
// shows entries 0..8 as knob steps; index 9 is the free-running millisecond mode.
const juce::StringArray kSyncNames { "1/1", "1/2", "1/4", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "Free" };
constexpr int kFreeSyncIndex = 9;

// JUCE 7's Font takes the height in its constructor; the default sans-serif face is used.
juce::Font captionFont (float height, bool bold = true)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font monospacedFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold);
}

// Takes a 0xAARRGGBB constant and replaces its alpha with the given byte, so kCopper and similar
// constants can be drawn at any opacity.
juce::Colour withAlphaByte (juce::uint32 argb, juce::uint8 alpha)
{
    return juce::Colour (argb).withAlpha (alpha);
}
}

RoadflareEditor::RoadflareEditor (RoadflareProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      scope (*p.parameters.getParameter ("threshold"))
{
    // The look-and-feel is set before any child exists, and the destructor clears it before the
    // lnf member goes away.
    setLookAndFeel (&lnf);

    // A decode failure yields an invalid image; paintContent checks isValid before drawing either
    // image.
    headerImage = juce::ImageCache::getFromMemory (BinaryData::header_car_city_clean_png, BinaryData::header_car_city_clean_pngSize);
    lockupImage = juce::ImageCache::getFromMemory (BinaryData::vm09_lockup_png, BinaryData::vm09_lockup_pngSize);

    addAndMakeVisible (content);
    // Every child below is placed in design coordinates on this component; resized scales it as a
    // whole rather than moving children.
    content.setBounds (0, 0, kDesignWidth, kDesignHeight);

    auto& engine = processor.getEngine();
    auto* autoThresh = processor.parameters.getParameter ("autoThresh");
    // The scope holds no engine pointer of its own; it pulls the level and throw histories, the
    // live threshold and the auto state through these callbacks.
    scope.getHistory = [&engine] (DetectionScope::History& levels, DetectionScope::History& throws)
    {
        engine.copyScopeHistory (levels, throws);
    };
    scope.getLiveThreshold = [&engine] { return engine.getPublishedThreshold(); };
    // getValue is normalised 0..1, so a switch parameter counts as on above 0.5.
    scope.isAuto = [autoThresh] { return autoThresh->getValue() > 0.5f; };
    // Dragging the threshold line on the scope turns auto threshold off; the begin/end pair makes
    // it one gesture for the host.
    scope.onManualTakeover = [autoThresh]
    {
        autoThresh->beginChangeGesture();
        autoThresh->setValueNotifyingHost (0.0f);
        autoThresh->endChangeGesture();
    };
    content.addAndMakeVisible (scope);

    setUpTextButton (autoButton, true);
    content.addAndMakeVisible (autoButton);
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, "autoThresh", autoButton));

    // Set up by hand rather than through makeKnob because it takes a larger text box and no
    // caption label.
    escapeKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    escapeKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 74, 18);
    escapeKnob.setColour (juce::Slider::thumbColourId, juce::Colour (kAmber));
    content.addAndMakeVisible (escapeKnob);
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, "escape", escapeKnob));

    makeKnob (thresholdKnob, "threshold", "THRESHOLD", juce::Colour (kHeadlight));
    makeKnob (holdKnob, "hold", "HOLD", juce::Colour (kHeadlight));
    makeKnob (attackKnob, "attack", "ATTACK", juce::Colour (kHeadlight));
    makeKnob (releaseKnob, "release", "RELEASE", juce::Colour (kHeadlight));
    makeKnob (duckKnob, "duck", "DUCK", juce::Colour (kHeadlight));
    makeKnob (tailKnob, "tail", "TAIL", juce::Colour (kAmber));
    makeKnob (throwKnob, "throwLevel", "THROW", juce::Colour (kAmber));
    makeKnob (mixKnob, "mix", "MIX", juce::Colour (kHeadlight));
    makeKnob (outputKnob, "output", "OUTPUT", juce::Colour (kHeadlight));

    // addBoundCombo numbers the items from 1 and the attachment maps item position to choice
    // index, so each list must keep the parameter's choice order.
    addBoundCombo (routingBox, "routing", { "Delay", "Reverb", "Delay > Verb" });
    attachLabel (routingBox, "ROUTING", juce::Colour (kTextDim));
    addBoundCombo (delayTypeBox, "delayType", { "Clean Breakout", "Reel Echo", "Digital Pedal", "Magnetic Drum",
                                                "Tape Witness", "Cold Rack", "Vault Delay" });
    attachLabel (delayTypeBox, "TYPE", juce::Colour (kTextDim));
    addBoundCombo (syncBox, "delaySync", kSyncNames);
    attachLabel (syncBox, "TIME", juce::Colour (kTextDim));
    addBoundCombo (motionBox, "delayMotion", { "Straight", "Ping Pong", "Motion" });
    attachLabel (motionBox, "MOTION", juce::Colour (kTextDim));

    // The time knob has no SliderAttachment because it stands for delaySync or delayMs depending
    // on the mode; the two ParameterAttachments below route its value by hand.
    timeKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    timeKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 14);
    timeKnob.setColour (juce::Slider::thumbColourId, juce::Colour (kHeadlight));
    content.addAndMakeVisible (timeKnob);

    // Host or preset changes to delayMs reach the knob only while it is in millisecond mode and
    // not being reconfigured; dontSendNotification stops onValueChange from writing the value
    // straight back.
    msAttachment = std::make_unique<juce::ParameterAttachment> (*processor.parameters.getParameter ("delayMs"), [this] (float value)
    {
        if (! timeKnobSynced && ! configuringTimeKnob)
            timeKnob.setValue (value, juce::dontSendNotification);
    });
    // The new value is ignored because any sync change may flip the mode, so the knob's range,
    // text and value are all rebuilt from the parameters.
    syncAttachment = std::make_unique<juce::ParameterAttachment> (*processor.parameters.getParameter ("delaySync"), [this] (float)
    {
        configureTimeKnob();
    });
    // The gesture opens on whichever parameter the knob shows at drag start and closes on the one
    // it shows at drag end.
    timeKnob.onDragStart = [this] { (timeKnobSynced ? syncAttachment : msAttachment)->beginGesture(); };
    timeKnob.onDragEnd = [this] { (timeKnobSynced ? syncAttachment : msAttachment)->endGesture(); };
    // Values go out in the parameter's own range: in sync mode the 0..8 knob position is rounded
    // to a choice index (3.6 becomes 4, "1/8"), otherwise the millisecond value is passed
    // unchanged.
    timeKnob.onValueChange = [this]
    {
        if (configuringTimeKnob)
            return;
        if (timeKnobSynced)
            syncAttachment->setValueAsPartOfGesture ((float) std::round (timeKnob.getValue()));
        else
            msAttachment->setValueAsPartOfGesture ((float) timeKnob.getValue());
    };
    // Sets the starting mode and value; configuringTimeKnob keeps this first setup from being
    // written back as a parameter change.
    configureTimeKnob();

    makeKnob (feedbackKnob, "feedback", "FEEDBACK", juce::Colour (kHeadlight));
    makeKnob (delayMixKnob, "delayMix", "DLY MIX", juce::Colour (kHeadlight));
    makeKnob (delayLowCutKnob, "delayLowCut", "LOW CUT", juce::Colour (kHeadlight));
    makeKnob (delayHighCutKnob, "delayHighCut", "HIGH CUT", juce::Colour (kHeadlight));
    makeKnob (widthKnob, "delayWidth", "WIDTH", juce::Colour (kHeadlight));

    addBoundCombo (verbTypeBox, "verbType", { "Plate", "Shimmer", "Room", "Dark Verb", "Air" });
    attachLabel (verbTypeBox, "TYPE", juce::Colour (kTextDim));
    addBoundCombo (verbFxBox, "verbFx", { "Normal", "Reverse", "Gated", "Swell" });
    attachLabel (verbFxBox, "VERB FX", juce::Colour (kTextDim));
    // No caption label here; paintContent draws "VOICING" beside this box instead.
    addBoundCombo (shimmerVoicingBox, "shimVoicing", { "Velvet", "Choir", "Halo", "Glass", "Air" });

    makeKnob (sizeKnob, "reverbSize", "SIZE", juce::Colour (kHeadlight));
    makeKnob (preDelayKnob, "verbPre", "PRE-DELAY", juce::Colour (kHeadlight));
    makeKnob (dampingKnob, "verbDamp", "DAMPING", juce::Colour (kHeadlight));
    makeKnob (verbMixKnob, "verbMix", "VERB MIX", juce::Colour (kHeadlight));
    makeKnob (verbLowCutKnob, "verbLowCut", "LOW CUT", juce::Colour (kHeadlight));
    makeKnob (verbHighCutKnob, "verbHighCut", "HIGH CUT", juce::Colour (kHeadlight));
    makeKnob (verbHoldKnob, "verbConfirm", "VERB HOLD", juce::Colour (kHeadlight));
    makeKnob (shimmerKnob, "shimAmount", "SHIMMER", juce::Colour (kAmber));
    makeKnob (shimmerToneKnob, "shimTone", "TONE", juce::Colour (kAmber));
    makeKnob (smoothKnob, "shimSmooth", "SMOOTH", juce::Colour (kAmber));
    makeKnob (bloomKnob, "shimBloom", "BLOOM", juce::Colour (kAmber));
    makeKnob (intoVerbKnob, "shimIntoVerb", "TO VERB", juce::Colour (kAmber));
    makeKnob (characterKnob, "charAmount", "CHARACTER", juce::Colour (kDust));
    makeKnob (ageKnob, "charAge", "AGE / DUST", juce::Colour (kDust));
    makeKnob (wowKnob, "charWow", "WOW / DRIFT", juce::Colour (kDust));
    makeKnob (saturateKnob, "charSat", "SATURATE", juce::Colour (kDust));
    makeKnob (characterToneKnob, "charTone", "TONE", juce::Colour (kDust));
    makeKnob (lowCutKnob, "lowCut", "LOW CUT", juce::Colour (kDust));
    makeKnob (glossKnob, "gloss", "GLOSS", juce::Colour (kAmber));

    setUpTextButton (autoLpfButton, true);
    content.addAndMakeVisible (autoLpfButton);
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, "glossLpf", autoLpfButton));

    // Program index n is item id n + 1, so the current factory route is selected before any user
    // routes are listed.
    refreshPresetBox (processor.getCurrentProgram() + 1);
    routeBox.onChange = [this] { loadSelectedRoute(); };
    content.addAndMakeVisible (routeBox);

    // Route navigation buttons are momentary, unlike AUTO and Auto LPF, which toggle.
    for (auto* button : { &prevButton, &nextButton, &saveButton })
    {
        setUpTextButton (*button, false);
        content.addAndMakeVisible (*button);
    }
    prevButton.onClick = [this] { stepRoute (-1); };
    nextButton.onClick = [this] { stepRoute (1); };
    saveButton.onClick = [this] { saveRoute(); };

    thresholdKnob.setTooltip ("Threshold: The level line the detector watches - when the source drops below it, a rest begins. You can also drag the line on the scope. Inert while AUTO is on.");
    autoButton.setTooltip ("Auto: The detector rides the threshold about 14 dB below the source's recent level - verse or chorus, it just works. Turn it off (or drag the line) to take manual control.");
    holdKnob.setTooltip ("Hold: How long the source must stay quiet before the throw fires. Raise it to ignore syllable gaps and breaths; lower it to catch quick rhythmic rests.");
    attackKnob.setTooltip ("Attack: How fast the throw blooms open once a rest is confirmed. Fast = immediate, slow = smooth cinematic fade-in.");
    releaseKnob.setTooltip ("Release: How smoothly the wet effect closes - both when the vocal returns (duck) and when the tail ends. Feels like a fader ride, not a gate.");
    duckKnob.setTooltip ("Duck: How hard the effect is pushed down when the source returns, so the throw never covers the next phrase.");
    tailKnob.setTooltip ("Tail: The life of the throw - how long the bloom rings after it fires. High FEEDBACK stretches it further (the dub zone, up to 4x).");
    scope.setTooltip ("Detection scope: input level in blue, your threshold line in red (drag to set), the throw blooming in amber. The header lamps show the detector state live.");
    escapeKnob.setTooltip ("ESCAPE: The signature macro. One knob from subtle post-phrase ambience to a cinematic breakout - scales throw level, reverb size, feedback and stereo width together. Always safe.");
    throwKnob.setTooltip ("Throw: The level of the triggered delay/reverb throw. Never changes the dry signal.");
    mixKnob.setTooltip ("Mix: Global wet/dry balance. At 50% both dry and wet run at full strength; below trims the wet, above trims the dry (send-style).");
    outputKnob.setTooltip ("Output: The final level trim leaving the plugin, after everything else.");
    routingBox.setTooltip ("Routing: DELAY = repeats only. REVERB = the tail is reverb alone, riding the detector. DELAY > VERB = the classic throw - reverb blooming around the repeats.");
    delayTypeBox.setTooltip ("Delay Type: Seven flavors - Clean Breakout (the house sound) plus the Sidecar lineup: tape, clean digital, drum echo, slap, studio digital and dirty sampler. All level-matched.");
    syncBox.setTooltip ("Time: Tempo-synced note divisions that follow the host BPM, or Free for exact milliseconds.");
    timeKnob.setTooltip ("Time: In sync mode this knob steps through the note divisions. In Free mode it dials the delay time in milliseconds.");
    feedbackKnob.setTooltip ("Feedback: How many times the delay repeats. Up high it enters the dub zone - the throw's life extends up to 4x so the repeats ring all the way out. Safety-limited: long, never a runaway.");
    delayMixKnob.setTooltip ("Dly Mix: The level of the delay section inside the throw.");
    delayLowCutKnob.setTooltip ("Low Cut: High-pass filter on the delay repeats - keeps the throw out of the low end.");
    delayHighCutKnob.setTooltip ("High Cut: Low-pass filter on the delay repeats - darkens them for a warmer, more vintage throw.");
    widthKnob.setTooltip ("Width: Below 100% narrows the delay toward mono; above 100% opens a wide stereo spread.");
    motionBox.setTooltip ("Motion: STRAIGHT = repeats stay put. PING PONG = each repeat lands on the other side, re-synced at every throw. MOTION = the repeats drift slowly across the stereo field, console-rider style.");
    verbTypeBox.setTooltip ("Verb Type: Plate (the vocal classic), Shimmer (octave-up air), Room (tight and natural), Dark Verb (moody vintage), Air (an airy Raum-style hall - the top end outlives the body, so the tail thins instead of thickening).");
    shimmerVoicingBox.setTooltip ("Shim Voicing: the character of the shimmer layer.");
    verbFxBox.setTooltip ("Verb FX: NORMAL = classic bloom. REVERSE = the phrase ending replays backwards into the verb - the classic reverse swell, re-fired at every throw. GATED = the tail is chopped dead mid-decay, 80s style. SWELL = the bloom fades up slowly into the rest.");
    sizeKnob.setTooltip ("Size: The size and length of the reverb bloom, tuned per type so every flavor stays musical.");
    preDelayKnob.setTooltip ("Pre-Delay: A gap before the reverb starts, so the bloom sits behind the phrase ending instead of on top of it.");
    dampingKnob.setTooltip ("Damping: How fast the reverb's top end fades. Left = darker and warmer, right = brighter and airier. Each type keeps its identity.");
    verbMixKnob.setTooltip ("Verb Mix: The level of the reverb section inside the throw.");
    verbLowCutKnob.setTooltip ("Low Cut: High-pass filter on the reverb - clears mud from the tail.");
    verbHighCutKnob.setTooltip ("High Cut: Low-pass filter on the reverb - smooths the tail's top end.");
    verbHoldKnob.setTooltip ("Verb Hold: how much longer than HOLD a gap must last before the REVERB is let in. The delay still fires on HOLD, so a quick gap between words gets its repeat - but the reverb wall waits for a real rest instead of dropping in off the beat and getting chopped by the next word. 0 = the reverb opens with the delay, as before.");
    shimmerKnob.setTooltip ("Shimmer: The angelic octave layer over ANY verb type - fed from the wet tail, throw-gated, extra-ducked. Subtle and beautiful low, dramatic (never metallic) high.");
    shimmerToneKnob.setTooltip ("Shim Tone: Brightness of the shimmer cloud. Left = warm and veiled, right = airy and open. A fixed silk ceiling keeps even the brightest setting out of ice-pick territory.");
    smoothKnob.setTooltip ("Smooth: How cloud-like the octave layer is. Higher = longer grains and heavier diffusion - the pitch shift disappears into pure air.");
    intoVerbKnob.setTooltip ("Into Verb: how much of the octave layer is returned to the REVERB to be re-diffused, instead of added on top of it. This is what separates a real shimmer from a pitch-shifter: at 0 you hear a discrete octave-up copy of the source (the chipmunk); turn it up and the octave dissolves into the tail as rising air. Every classic shimmer is built this way.");
    bloomKnob.setTooltip ("Bloom: Shimmer regeneration - how long the cloud keeps stacking and floating in the tail. It re-shifts every pass, rising heavenward, and fades with the throw.");
    characterKnob.setTooltip ("Character: The macro for this whole section - from surgically clean to dusty, unstable old-machine life. Wet path only; the dry vocal stays clean. Does not touch GLOSS OVER.");
    ageKnob.setTooltip ("Age / Dust: Sampler-style wear, dulling and a hiss bed that lives inside the throw and dies with it.");
    wowKnob.setTooltip ("Wow / Drift: Slow pitch and time movement on the whole tail (GLOSS OVER excepted), like an old machine breathing. Smooth unless deliberately pushed.");
    saturateKnob.setTooltip ("Saturate: Soft harmonic density - thicker, warmer tails without harsh clipping.");
    characterToneKnob.setTooltip ("Tone: Darkens the whole wet path (GLOSS OVER excepted), and ages the delay repeats a little more on every pass.");
    lowCutKnob.setTooltip ("Low Cut: The Kiln 5.21 high-pass on the entire wet path - the same filter as the 5.21 plugin. GLOSS OVER never sits below it.");
    glossKnob.setTooltip ("Gloss Over: the last thing in the wet path. One knob adds a big, airy hall that listens to the clean throw and lays a bright, smooth tail over the top of everything - repeats, reverb, shimmer, dust and all - so the reverb never sounds choked. The CHARACTER knob does not touch it and nothing dusts it; LOW CUT still applies. It tucks under you the moment you sing again and stays down until the next real rest, so a breath between words will not let it back in. About 3.5 seconds low, 10 seconds at 50, a 15-second cathedral at 100. 0 = off (old sessions unchanged).");
    routeBox.setTooltip ("Glovebox: the factory routes - every one a complete setup with GLOSS OVER baked in. Your MIX, OUTPUT, THROW and the detector are never touched by a route. A * means you have edited it.");
    prevButton.setTooltip ("Previous route.");
    nextButton.setTooltip ("Next route.");
    saveButton.setTooltip ("Save: keeps the panel's SOUND as one of your own routes (Music / Velmoor / Roadflare / Presets), listed under the factory ones. Like every route it leaves your MIX, OUTPUT, THROW and the detector out.");
    autoLpfButton.setTooltip ("Auto LPF: the filter ride a mixer does by hand on a throw return, done for you. A low-pass on the GLOSS OVER tail opens bright at the bloom and rides down as the tail fades - to about 800 Hz once the tail is well into its decay - and closes further the moment you sing, so the tail sinks in behind the vocal instead of sitting on top of it. Longer GLOSS = slower ride; every new throw opens it again.");

    // Positions are in design coordinates and never change after construction; window resizing
    // only changes the content's transform.
    escapeKnob.setBounds (458, 372, 184, 172);
    thresholdKnob.setBounds (26, 390, 90, 74);
    holdKnob.setBounds (122, 390, 90, 74);
    attackKnob.setBounds (218, 390, 90, 74);
    releaseKnob.setBounds (26, 488, 90, 74);
    duckKnob.setBounds (122, 488, 90, 74);
    tailKnob.setBounds (218, 488, 90, 74);
    autoButton.setBounds (1000, 198, 74, 22);
    throwKnob.setBounds (786, 470, 92, 84);
    mixKnob.setBounds (884, 470, 92, 84);
    outputKnob.setBounds (982, 470, 92, 84);
    timeKnob.setBounds (196, 652, 100, 68);
    feedbackKnob.setBounds (336, 632, 100, 84);
    delayMixKnob.setBounds (488, 632, 100, 84);
    delayLowCutKnob.setBounds (640, 632, 100, 84);
    delayHighCutKnob.setBounds (792, 632, 100, 84);
    widthKnob.setBounds (944, 632, 100, 84);
    sizeKnob.setBounds (196, 796, 72, 84);
    preDelayKnob.setBounds (269, 796, 72, 84);
    dampingKnob.setBounds (342, 796, 72, 84);
    verbMixKnob.setBounds (415, 796, 72, 84);
    verbLowCutKnob.setBounds (488, 796, 72, 84);
    verbHighCutKnob.setBounds (561, 796, 72, 84);
    verbHoldKnob.setBounds (634, 796, 72, 84);
    shimmerKnob.setBounds (707, 796, 72, 84);
    shimmerToneKnob.setBounds (780, 796, 72, 84);
    smoothKnob.setBounds (853, 796, 72, 84);
    bloomKnob.setBounds (926, 796, 72, 84);
    intoVerbKnob.setBounds (999, 796, 72, 84);
    characterKnob.setBounds (43, 954, 100, 84);
    ageKnob.setBounds (177, 954, 100, 84);
    wowKnob.setBounds (311, 954, 100, 84);
    saturateKnob.setBounds (445, 954, 100, 84);
    characterToneKnob.setBounds (579, 954, 100, 84);
    lowCutKnob.setBounds (713, 954, 100, 84);
    glossKnob.setBounds (842, 954, 100, 84);
    autoLpfButton.setBounds (954, 978, 100, 24);
    syncBox.setBounds (196, 632, 100, 22);
    delayTypeBox.setBounds (30, 632, 150, 22);
    verbTypeBox.setBounds (30, 790, 150, 22);
    routingBox.setBounds (856, 392, 150, 22);
    verbFxBox.setBounds (30, 836, 150, 22);
    motionBox.setBounds (30, 678, 150, 22);
    shimmerVoicingBox.setBounds (924, 742, 150, 22);
    routeBox.setBounds (488, 149, 262, 22);
    prevButton.setBounds (462, 149, 22, 22);
    nextButton.setBounds (754, 149, 22, 22);
    saveButton.setBounds (780, 149, 56, 22);
    scope.setBounds (28, 228, 1044, 82);

    // Value boxes made before a control joined the editor came from the default look; this
    // rebuilds them with lnf.
    sendLookAndFeelChange();

    // With no primary display the area stays empty, and openingScale falls back to a scale of 0.8.
    juce::Rectangle<int> displayArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        displayArea = display->userArea;
    // The scale saved by resized in the state tree restores the last window size when the editor
    // reopens.
    uiScale = openingScale (processor.parameters.state.getProperty ("guiScaleUI"), displayArea);

    setResizable (true, true);
    setResizeLimits (660, 643, 1650, 1608);
    // A fixed aspect ratio lets resized derive one uniform scale from the width alone without
    // distorting the layout.
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    // setSize triggers resized, which ignores every call until this flag is set, so the first real
    // layout happens here with the chosen scale.
    layoutReady = true;
    setSize (juce::roundToInt (kDesignWidth * uiScale), juce::roundToInt (kDesignHeight * uiScale));

    // About 30 refreshes per second for the scope, the lamps and route tracking.
    startTimer (33);
}

RoadflareEditor::~RoadflareEditor()
{
    // The timer stops first so no callback runs while members are being torn down.
    stopTimer();
    setLookAndFeel (nullptr);
}

// A saved scale is used only if it is numeric and within 0.6..1.5: 1.2 is kept, while 2.0 or a
// string falls back to fitting the display. The fit is the smallest of 0.8 and the ratios that
// leave 40 px of width and 80 px of height spare.
float RoadflareEditor::openingScale (const juce::var& storedScale, juce::Rectangle<int> displayArea)
{
    float saved = (storedScale.isDouble() || storedScale.isInt() || storedScale.isInt64()) ? (float) (double) storedScale : 0.0f;
    if (saved > 1.5f || saved < 0.6f)
        saved = 0.0f;

    float fit = 0.8f;
    if (! displayArea.isEmpty())
        fit = std::min ({ 0.8f, ((float) displayArea.getWidth() - 40.0f) / (float) kDesignWidth,
                          ((float) displayArea.getHeight() - 80.0f) / (float) kDesignHeight });

    // The clamp also stops the fit from going below 0.6 on a small display.
    return juce::jlimit (0.6f, 1.5f, saved > 0.0f ? saved : fit);
}

void RoadflareEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBg));
}

void RoadflareEditor::resized()
{
    if (! layoutReady || getWidth() <= 0)
        return;

    // Width alone gives the scale because the constrainer locks the aspect ratio.
    uiScale = (float) getWidth() / (float) kDesignWidth;
    content.setBounds (0, 0, kDesignWidth, kDesignHeight);
    content.setTransform (juce::AffineTransform::scale (uiScale));

    auto& root = processor.parameters.state;
    const auto stored = root.getProperty ("guiScaleUI");
    const double storedScale = (stored.isDouble() || stored.isInt() || stored.isInt64()) ? (double) stored : 0.0;
    // The property is written only when the scale moves by more than 0.0005, so a resize that
    // lands on the same scale does not set the state tree again.
    if (std::abs (storedScale - (double) uiScale) > 0.0005)
        root.setProperty ("guiScaleUI", (double) uiScale, nullptr);
}

void RoadflareEditor::timerCallback()
{
    scope.repaint();
    // content's local bounds are in design units, so the repaint areas are intersected in design
    // space and its transform maps them to the screen.
    content.repaint (kLampStrip.getIntersection (content.getLocalBounds()));
    content.repaint (kFaultPlate.getIntersection (content.getLocalBounds()));

    // Route tracking runs on the timer because a route can change from the host or from the
    // processor without any editor callback.
    trackRoute();

    const bool automatic = processor.parameters.getParameter ("autoThresh")->getValue() > 0.5f;
    // The knob is touched only when the auto state flips, not on every tick.
    if (automatic != autoShown)
    {
        autoShown = automatic;
        thresholdKnob.setEnabled (! automatic);
        thresholdKnob.setAlpha (automatic ? 0.35f : 1.0f);
    }
}

// The caption uses a brightened accent on dust-coloured knobs and the dim text colour on all
// others; an empty caption adds no label.
void RoadflareEditor::makeKnob (juce::Slider& slider, const char* parameterId, const juce::String& caption, juce::Colour accent)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 66, 16);
    slider.setColour (juce::Slider::thumbColourId, accent);
    content.addAndMakeVisible (slider);
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, parameterId, slider));

    if (caption.isNotEmpty())
        attachLabel (slider, caption, accent == juce::Colour (kDust) ? KnobLNF::brighten (accent, 0.35f) : juce::Colour (kTextDim));
}

void RoadflareEditor::attachLabel (juce::Component& component, const juce::String& caption, juce::Colour colour)
{
    // The label is placed above the component, not to its left, and is owned by the labels vector
    // so it lives as long as the editor; it sits on content so it scales with the controls.
    auto label = std::make_unique<juce::Label> (juce::String(), caption);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (captionFont (11.0f));
    label->setColour (juce::Label::textColourId, colour);
    label->attachToComponent (&component, false);
    content.addAndMakeVisible (*label);
    labels.push_back (std::move (label));
}

void RoadflareEditor::addBoundCombo (juce::ComboBox& box, const char* parameterId, const juce::StringArray& items)
{
    box.addItemList (items, 1);
    content.addAndMakeVisible (box);
    comboAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.parameters, parameterId, box));
}

void RoadflareEditor::setUpTextButton (juce::TextButton& button, bool toggles)
{
    button.setClickingTogglesState (toggles);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a212c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (kAmber));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (kTextDim));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
}

// The sync index is read from the normalised value: with ten choices, 1.0 maps to index 9, the
// free-running mode. Sync mode shows a 0..8 step range named by kSyncNames and hides the text box;
// free mode covers 20..2000 ms with a 0.4 skew, giving more knob travel to short times.
void RoadflareEditor::configureTimeKnob()
{
    auto* syncParameter = processor.parameters.getParameter ("delaySync");
    const int index = juce::roundToInt (syncParameter->convertFrom0to1 (syncParameter->getValue()));
    timeKnobSynced = index != kFreeSyncIndex;
    // Blocks onValueChange while the range and value are swapped, so reconfiguring never writes to
    // either parameter.
    configuringTimeKnob = true;

    if (timeKnobSynced)
    {
        // The clamp keeps the name lookup within the nine divisions even for an out-of-range
        // value.
        timeKnob.textFromValueFunction = [] (double value) { return kSyncNames[juce::jlimit (0, 8, juce::roundToInt (value))]; };
        timeKnob.setNormalisableRange ({ 0.0, 8.0, 1.0, 1.0 });
        timeKnob.setValue (index, juce::dontSendNotification);
        timeKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 90, 16);
    }
    else
    {
        // The cast truncates, so 250.7 shows as "250 ms"; the step interval of 1 normally keeps
        // values whole anyway.
        timeKnob.textFromValueFunction = [] (double value) { return juce::String ((int) value) + " ms"; };
        timeKnob.setNormalisableRange ({ 20.0, 2000.0, 1.0, 0.4 });
        auto* msParameter = processor.parameters.getParameter ("delayMs");
        timeKnob.setValue (msParameter->convertFrom0to1 (msParameter->getValue()), juce::dontSendNotification);
        timeKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 16);
    }
    timeKnob.setTextBoxIsEditable (true);
    timeKnob.updateText();
    configuringTimeKnob = false;
}

juce::File RoadflareEditor::userPresetDir() const
{
    return processor.userRouteFolder;
}

// Factory routes take ids 1..n and user files kFirstUserRouteId + j under a heading. Rebuilding
// drops any " *" mark, so lastProgram = -1 makes trackRoute's next run redraw the selection and
// its text.
void RoadflareEditor::refreshPresetBox (int idToSelect)
{
    routeBox.clear (juce::dontSendNotification);
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        routeBox.addItem (processor.getProgramName (i), i + 1);

    userRouteFiles = UserRoutes::list (userPresetDir());
    if (! userRouteFiles.isEmpty())
    {
        routeBox.addSectionHeading ("YOUR ROUTES");
        for (int j = 0; j < userRouteFiles.size(); ++j)
            routeBox.addItem (userRouteFiles.getReference (j).getFileNameWithoutExtension(), kFirstUserRouteId + j);
    }

    routeBox.setSelectedId (idToSelect, juce::dontSendNotification);
    lastProgram = -1;
}

// Id 0 means nothing is selected. Ids up to the program count are factory routes (index id - 1);
// ids from kFirstUserRouteId are checked against the listed files, a failed read leaves the sound
// unchanged, and the route takes the file's name.
void RoadflareEditor::loadSelectedRoute()
{
    const int id = routeBox.getSelectedId();
    if (id <= 0)
        return;

    if (id <= processor.getNumPrograms())
    {
        processor.applyPreset (id - 1);
    }
    else if (id >= kFirstUserRouteId && id - kFirstUserRouteId < userRouteFiles.size())
    {
        const auto& file = userRouteFiles.getReference (id - kFirstUserRouteId);
        const auto reading = UserRoutes::read (file);
        if (reading.ok())
            processor.applyUserRoute (file.getFileNameWithoutExtension(), reading.values);
    }

    // Forces trackRoute to refresh the box text and selection on the next tick.
    lastProgram = -1;
}

// Cycles through the factory routes only. When a user route or nothing is selected, stepping
// starts from the processor's current program.
void RoadflareEditor::stepRoute (int direction)
{
    const int count = processor.getNumPrograms();
    if (count <= 0)
        return;

    int current = routeBox.getSelectedId();
    if (current < 1 || current > count)
        current = processor.getCurrentProgram();
    else
        current -= 1;

    const int step = count == 1 ? 0 : 1;
    // Adding count keeps the sum non-negative for a step back: with 12 routes, index 0 going back
    // gives (12 + 0 - 1) % 12 + 1 = 12, and index 11 going forward gives (12 + 11 + 1) % 12 + 1 =
    // 1. With a single route the step is 0 and the selection stays.
    const int next = ((count + current + direction * step) % count) + 1;
    // The async notification runs loadSelectedRoute later on the message thread through
    // routeBox.onChange.
    routeBox.setSelectedId (next, juce::sendNotificationAsync);
}

void RoadflareEditor::saveRoute()
{
    // An empty File result means the save failed; nothing in the box changes then.
    const auto saved = UserRoutes::save (processor.parameters.copyState(), userPresetDir(), juce::Time::getCurrentTime());
    if (saved == juce::File())
        return;

    // The list is rebuilt so the new file appears, and its entry is found by a case-insensitive
    // full-path match; the selection is set without notification, so the route is not loaded
    // again.
    refreshPresetBox (0);
    for (int j = 0; j < userRouteFiles.size(); ++j)
        if (userRouteFiles.getReference (j).getFullPathName().equalsIgnoreCase (saved.getFullPathName()))
            routeBox.setSelectedId (kFirstUserRouteId + j, juce::dontSendNotification);
}

// Compares the current program, the user/factory kind, the name and the edited state with the last
// tick's values and returns early when none has changed.
void RoadflareEditor::trackRoute()
{
    const int index = processor.getCurrentProgram();
    const bool isUser = processor.userRoute.isNotEmpty();
    const auto name = isUser ? processor.userRoute : processor.getProgramName (index);
    const bool clean = ! processor.isRouteEdited();

    if (index == lastProgram && isUser == lastWasUser && name == lastRouteName && clean == lastClean)
        return;

    lastProgram = index;
    lastWasUser = isUser;
    lastRouteName = name;
    lastClean = clean;

    auto findUserRoute = [this, &name]
    {
        for (int j = 0; j < userRouteFiles.size(); ++j)
            if (userRouteFiles.getReference (j).getFileNameWithoutExtension() == name)
                return kFirstUserRouteId + j;
        return 0;
    };

    int id = 0;
    if (isUser)
    {
        id = findUserRoute();
        if (id == 0)
        {
            // The route's file is not in the list (added or removed since it was built): list the
            // folder again. The refill forces the next tick to come back here.
            refreshPresetBox (0);
            id = findUserRoute();
        }
    }
    else
    {
        id = index + 1;
    }

    // All item texts are reset to plain names first, so a " *" left from an earlier route is
    // cleared before the current one is marked.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        routeBox.changeItemText (i + 1, processor.getProgramName (i));
    for (int j = 0; j < userRouteFiles.size(); ++j)
        routeBox.changeItemText (kFirstUserRouteId + j, userRouteFiles.getReference (j).getFileNameWithoutExtension());

    // For example, factory program index 3 after an edit becomes id 4 with its name plus " *". The
    // box text is set even when no item matches, so the name still shows.
    const auto text = clean ? name : name + " *";
    if (id > 0 && routeBox.indexOfItemId (id) >= 0)
    {
        routeBox.changeItemText (id, text);
        if (routeBox.getSelectedId() != id)
            routeBox.setSelectedId (id, juce::dontSendNotification);
    }
    routeBox.setText (text, juce::dontSendNotification);
}

//==============================================================================
juce::String RoadflareEditor::faultText (int guardCount, int hotCount)
{
    juce::String text;
    if (guardCount > 0)
        text << "GUARD x" << guardCount;
    if (hotCount > 0)
    {
        if (text.isNotEmpty())
            text << "   ";
        text << "HOT x" << hotCount;
    }
    return text;
}

void RoadflareEditor::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption,
                                 const juce::String& subCaption, juce::Colour accent)
{
    // The fill, three outlines, caption, sub-caption and a short accent underline are all drawn
    // relative to the area.
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1b212b), x + w / 2.0f, y,
                                             juce::Colour (0xff11161e), x + w / 2.0f, y + h, false));
    g.fillRoundedRectangle (area, 7.0f);

    g.setColour (accent.withAlpha ((juce::uint8) 0x17));
    // The outline sequence is a faint wide glow outside the area, then the accent edge, then a
    // white hairline inside; std::max keeps the widths non-negative for a tiny area.
    g.drawRoundedRectangle (x - 2.0f, y - 2.0f, w + 4.0f, h + 4.0f, 9.0f, 3.5f);
    g.setColour (accent.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 7.0f, 1.1f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0b));
    g.drawRoundedRectangle (x + 2.2f, y + 2.2f, std::max (w - 4.4f, 0.0f), std::max (h - 4.4f, 0.0f), 5.6f, 0.8f);

    g.setColour (KnobLNF::brighten (accent, 0.25f));
    g.setFont (captionFont (13.0f));
    g.drawText (caption, (int) x + 14, (int) y + 7, 280, 15, juce::Justification::centredLeft, true);

    g.setColour (withAlphaByte (kTextDim, 0x9e));
    g.setFont (captionFont (9.0f));
    g.drawText (subCaption, (int) x + 14, (int) y + 23, (int) w - 28, 11, juce::Justification::centredLeft, true);

    g.setColour (accent.withAlpha ((juce::uint8) 0x73));
    g.fillRect (x + 14.0f, y + 36.0f, 26.0f, 1.5f);
}

void RoadflareEditor::drawHeaderLamps (juce::Graphics& g)
{
    struct Lamp
    {
        const char* caption;
        juce::uint32 colour;
        juce::Rectangle<float> area;
    };
    static const std::array<Lamp, 4> lamps { {
        { "ACTIVE", 0xffe8a13c, { 20.0f, 145.0f, 92.0f, 30.0f } },
        { "HOLD", 0xffe8c34c, { 114.0f, 145.0f, 73.0f, 30.0f } },
        { "BREAKOUT", 0xffe8613c, { 189.0f, 145.0f, 88.0f, 30.0f } },
        { "DUCK", 0xff5f9fd8, { 279.0f, 145.0f, 79.0f, 30.0f } },
    } };

    // The published state picks one lamp by index 0..3; any other value leaves them all dark. The
    // BREAKOUT lamp, index 2, also gets a halo when lit.
    const int state = processor.getEngine().getPublishedState();
    g.setFont (captionFont (12.0f));
    for (int i = 0; i < (int) lamps.size(); ++i)
    {
        const auto& lamp = lamps[(size_t) i];
        const bool lit = i == state;
        if (lit && i == 2)
        {
            g.setColour (withAlphaByte (lamp.colour, 0x59));
            g.fillRoundedRectangle (lamp.area.expanded (3.0f), 12.0f);
        }
        g.setColour (lit ? juce::Colour (lamp.colour) : juce::Colour (0xdd14171c));
        g.fillRoundedRectangle (lamp.area, 9.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (lit ? 0 : 20)));
        g.drawRoundedRectangle (lamp.area.reduced (0.5f), 9.0f, 1.0f);
        g.setColour (lit ? juce::Colours::black.withAlpha ((juce::uint8) 0xd9) : juce::Colours::white.withAlpha ((juce::uint8) 0x73));
        g.drawText (lamp.caption, lamp.area, juce::Justification::centred, true);
    }
}

void RoadflareEditor::drawFaultPlate (juce::Graphics& g)
{
    const auto& engine = processor.getEngine();
    const auto text = faultText (engine.getGuardCount(), engine.getHotCount());
    if (text.isEmpty())
        return;

    // The plate is sized from the text length and right-aligned at x 846: "HOT x3" (6 characters)
    // gives 7.2 * 6 + 8 = 51.2 px, starting at x 794.8.
    const float plateWidth = 7.2f * (float) text.length() + 8.0f;
    const float plateX = 846.0f - plateWidth;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x9e));
    g.fillRoundedRectangle (plateX, 8.0f, plateWidth, 26.0f, 8.0f);
    g.setColour (juce::Colour (0x73d05050));
    g.drawRoundedRectangle (plateX + 0.5f, 8.5f, plateWidth - 1.0f, 25.0f, 8.0f, 1.0f);
    g.setColour (juce::Colour (0xffd05050));
    g.setFont (monospacedFont (11.0f));
    g.drawText (text, juce::roundToInt (plateX), 8, juce::roundToInt (plateWidth), 26, juce::Justification::centred, true);
}

void RoadflareEditor::paintContent (juce::Graphics& g)
{
    // Everything here is drawn in design coordinates; the content's transform supplies the
    // scaling.
    const float width = (float) kDesignWidth, height = (float) kDesignHeight;
    auto plate = [&g] (juce::Rectangle<float> fill, juce::Rectangle<float> outline, juce::Rectangle<float> inner)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x9e));
        g.fillRoundedRectangle (fill, 12.0f);
        g.setColour (withAlphaByte (kCopper, 0x47));
        g.drawRoundedRectangle (outline, 12.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.drawRoundedRectangle (inner, 10.0f, 0.8f);
    };
    auto text = [&g] (const juce::String& s, juce::Colour colour, float fontHeight, int x, int y, int w, int h,
                      juce::Justification justification)
    {
        g.setColour (colour);
        g.setFont (captionFont (fontHeight));
        g.drawText (s, x, y, w, h, justification, true);
    };

    juce::ColourGradient base (juce::Colour (0xff232a33), 0.0f, 0.0f, juce::Colour (0xff11151b), width, height, false);
    base.addColour (0.5, juce::Colour (0xff1a2028));
    g.setGradientFill (base);
    g.fillRect (0.0f, 0.0f, width, height);

    // A fixed seed makes the grain identical on every repaint, so the timer's partial repaints of
    // the lamp and fault areas line up with the rest of the surface.
    juce::Random random (7240263);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x03));
    // Draws 420 faint horizontal streaks, each starting within 140 px of the left edge and ending
    // within 140 px of the right.
    for (int i = 0; i < 420; ++i)
    {
        const int y = (int) (random.nextFloat() * height);
        const float x0 = random.nextFloat() * 140.0f;
        const float x1 = width - random.nextFloat() * 140.0f;
        if (x1 > x0)
            g.fillRect (x0, (float) y, x1 - x0, 1.0f);
    }
    // Shares the same Random, so the speckles continue the fixed sequence after the streaks and
    // stay in the same place on every repaint.
    auto speckles = [&g, &random, width, height] (int count, juce::Colour colour, float radiusBase, float radiusRange,
                                                  float alphaBase, float alphaRange)
    {
        for (int i = 0; i < count; ++i)
        {
            const float cx = random.nextFloat() * width;
            const float cy = random.nextFloat() * height;
            const float r = radiusBase + random.nextFloat() * radiusRange;
            const float alpha = alphaBase + random.nextFloat() * alphaRange;
            g.setColour (colour.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
            g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
        }
    };
    speckles (90, juce::Colour (0xff6b4a2e), 8.0f, 46.0f, 0.012f, 0.022f);
    speckles (260, juce::Colours::black, 0.6f, 1.7f, 0.05f, 0.1f);

    // Radial vignette: clear at its centre and darkening toward the bottom-left corner, which sets
    // its radius.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 550.0f, 482.4f,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x6b), 0.0f, height, true));
    g.fillRect (0.0f, 0.0f, width, height);

    // A dark backing for the right part of the header, behind the lockup image.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0c0f15), 856.0f, 0.0f, juce::Colour (0xff05070a), 1100.0f, 0.0f, false));
    g.fillRect (856.0f, 0.0f, 244.0f, 184.0f);

    // The header image is drawn 184 px high at 0.7478 of its source width; the fade drawn next
    // blends its right edge into the dark backing.
    if (headerImage.isValid())
        g.drawImage (headerImage, 0, 0, juce::roundToInt ((float) headerImage.getWidth() * 0.7478f), 184,
                     0, 0, headerImage.getWidth(), headerImage.getHeight());

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 782.0f, 0.0f, juce::Colour (0xff0c0f15), 856.0f, 0.0f, false));
    g.fillRect (782.0f, 0.0f, 76.0f, 184.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (0.0f, 0.0f, width, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (0.0f, 181.0f, width, 3.0f);
    g.setColour (withAlphaByte (kCopper, 0x6b));
    g.fillRect (0.0f, 183.0f, width, 1.0f);
    g.setColour (withAlphaByte (kCopper, 0x1a));
    g.fillRect (853.0f, 6.0f, 6.0f, 172.0f);
    g.setColour (withAlphaByte (kCopper, 0x8c));
    g.fillRect (856.0f, 8.0f, 1.0f, 168.0f);

    if (lockupImage.isValid())
    {
        // The lockup is 212 px wide with its height kept in proportion and is centred vertically
        // in the 184 px header: a 424x100 image gives lh 50 and ly 67.
        const float lh = (float) lockupImage.getHeight() / (float) lockupImage.getWidth() * 212.0f;
        const float ly = (184.0f - lh) / 2.0f;
        g.setGradientFill (juce::ColourGradient (withAlphaByte (kCopper, 0x21), 978.0f, ly + lh / 2.0f,
                                                 juce::Colours::transparentBlack, 978.0f, ly - 26.0f, true));
        g.fillRect (856.0f, 0.0f, 244.0f, 184.0f);
        g.drawImage (lockupImage, { 872.0f, ly, 212.0f, lh }, juce::RectanglePlacement::centred);
    }

    // Backing plates for the lamp strip and for the glovebox row that holds the route box and its
    // buttons.
    plate ({ 12.0f, 138.0f, 354.0f, 44.0f }, { 12.5f, 138.5f, 353.0f, 43.0f }, { 14.0f, 140.0f, 350.0f, 40.0f });
    plate ({ 376.0f, 138.0f, 470.0f, 44.0f }, { 376.5f, 138.5f, 469.0f, 43.0f }, { 378.0f, 140.0f, 466.0f, 40.0f });
    text ("GLOVEBOX", withAlphaByte (kCopper, 0xd9), 9.0f, 390, 152, 68, 16, juce::Justification::centredLeft);

    // The full paint draws these too; the timer then refreshes only their areas.
    drawHeaderLamps (g);
    drawFaultPlate (g);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (858.0f, 1048.0f, 198.0f, 16.0f, 4.0f);
    g.setColour (withAlphaByte (kCopper, 0x47));
    g.drawRoundedRectangle (858.5f, 1048.5f, 197.0f, 15.0f, 4.0f, 0.9f);
    g.setColour (withAlphaByte (kTextDim, 0xe6));
    g.setFont (monospacedFont (10.0f));
    g.drawText ("ROADFLARE  v0.9.6", 858, 1048, 198, 16, juce::Justification::centred, true);

    // A middle dot, U+00B7, used to separate words in the panel sub-captions.
    const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
    drawPanel (g, { 16, 192, 1068, 128 }, "DETECTION", "INPUT ENVELOPE " + dot + " THRESHOLD LINE " + dot + " THROW BLOOM", juce::Colour (kHeadlight));
    drawPanel (g, { 16, 330, 306, 238 }, "DETECTOR", "WHEN DOES THE BREAKOUT TRIGGER?", juce::Colour (kHeadlight));
    drawPanel (g, { 400, 330, 300, 238 }, "ESCAPE", "ONE MACRO " + dot + " SUBTLE TO CINEMATIC", juce::Colour (kAmber));
    drawPanel (g, { 778, 330, 306, 238 }, "OUTPUT", "THROW " + dot + " MIX " + dot + " OUTPUT", juce::Colour (kAmber));
    drawPanel (g, { 16, 578, 1068, 148 }, "DELAY", "TIMED REPEATS FOR THE BREAKOUT TAIL", juce::Colour (kHeadlight));
    drawPanel (g, { 16, 736, 1068, 154 }, "REVERB", "SPACE AND BLOOM AROUND THE THROW", juce::Colour (kHeadlight));
    drawPanel (g, { 16, 900, 1068, 144 }, "CHARACTER", "OLD-MACHINE LIFE " + dot + " WET PATH ONLY", juce::Colour (kDust));

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
    // An inset box that groups the shimmer controls inside the reverb panel.
    g.fillRoundedRectangle (703.0f, 770.0f, 371.0f, 118.0f, 6.0f);
    g.setColour (withAlphaByte (kHeadlight, 0x33));
    g.drawRoundedRectangle (703.5f, 770.5f, 370.0f, 117.0f, 6.0f, 1.0f);
    text ("SHIMMER LAYER", withAlphaByte (kCopper, 0xd9), 9.0f, 703, 746, 160, 12, juce::Justification::centredLeft);
    text ("VOICING", withAlphaByte (kTextDim, 0xbf), 9.0f, 838, 746, 74, 12, juce::Justification::centredRight);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    // Scan lines every 4 px across the character panel, 34 lines from y 906 to 1038.
    for (int y = 906; y <= 1038; y += 4)
        g.fillRect (19.0f, (float) y, 1062.0f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
    g.fillRoundedRectangle (830.0f, 936.0f, 236.0f, 106.0f, 6.0f);
    g.setColour (withAlphaByte (kAmber, 0x40));
    g.drawRoundedRectangle (830.5f, 936.5f, 235.0f, 105.0f, 6.0f, 1.0f);
    text ("GLOSS OVER", withAlphaByte (kCopper, 0xd9), 9.0f, 830, 908, 160, 12, juce::Justification::centredLeft);
    text ("LAST IN LINE " + dot + " NOT ON THE CHARACTER KNOB", withAlphaByte (kTextDim, 0x9e), 8.0f, 830, 923, 236, 11,
          juce::Justification::centredLeft);

    g.setColour (withAlphaByte (kDust, 0x80));
    // Screw heads at the four corners of the character panel, each a circle with a diagonal slot.
    for (auto corner : { juce::Point<float> (22.5f, 906.5f), juce::Point<float> (1070.5f, 906.5f),
                         juce::Point<float> (22.5f, 1030.5f), juce::Point<float> (1070.5f, 1030.5f) })
    {
        g.drawEllipse (corner.x, corner.y, 7.0f, 7.0f, 1.0f);
        g.drawLine (corner.x + 1.3f, corner.y + 1.3f, corner.x + 5.7f, corner.y + 5.7f, 1.0f);
    }

    // The two ends of the ESCAPE knob's range, drawn just below it.
    text ("SUBTLE", withAlphaByte (kTextDim, 0xa6), 9.5f, 412, 546, 70, 12, juce::Justification::centredLeft);
    text ("CINEMATIC", withAlphaByte (kTextDim, 0xa6), 9.5f, 618, 546, 70, 12, juce::Justification::centredRight);
}
