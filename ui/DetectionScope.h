#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

/** The detection strip: the recent input level as a filled area, the throw level as an amber
    line and the threshold as a dashed line (red by hand, amber while the automatic threshold
    drives it). A press or drag anywhere sets the threshold from its height and turns the
    automatic threshold off. It sees the processor only through its four callbacks. */
class DetectionScope : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    static constexpr int kPoints = 512;
    using History = std::array<float, kPoints>;

    explicit DetectionScope (juce::RangedAudioParameter& thresholdParameter);
    ~DetectionScope() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** Fills both histories, oldest point first. */
    std::function<void (History& levels, History& throws)> getHistory;
    /** The detector's effective threshold in dB as last published. */
    std::function<float()> getLiveThreshold;
    /** Whether the automatic threshold is on. */
    std::function<bool()> isAuto;
    /** Turns the automatic threshold off. */
    std::function<void()> onManualTakeover;

    /** The threshold in dB that a press at component height y sets. */
    float thresholdForY (int y) const noexcept;
    /** The y of a dB value in the plot. */
    float yForDb (float db) const noexcept;
    /** The caption above the threshold line, e.g. "AUTO -27.4 dB". */
    juce::String thresholdCaption() const;
    float getThresholdDb() const noexcept { return thresholdDb; }

private:
    bool showsAuto() const { return isAuto && isAuto(); }

    juce::RangedAudioParameter& thresholdParameter;
    float thresholdDb = -32.0f;
    std::unique_ptr<juce::ParameterAttachment> thresholdAttachment;
    History levelHistory {};
    History throwHistory {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetectionScope)
};
