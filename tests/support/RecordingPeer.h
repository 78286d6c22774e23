#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::test
{
/**
    A window of the test's own: it keeps the areas its component marks dirty,
    and paints them into an image only when asked, with the software
    renderer. What a frame marks dirty can so be read exactly, with or
    without a display.
*/
class RecordingPeer final : public juce::ComponentPeer
{
public:
    explicit RecordingPeer (juce::Component& c)
        : juce::ComponentPeer (c, 0) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    void repaint (const juce::Rectangle<int>& area) override { dirty.add (area.getIntersection (bounds.withZeroOrigin())); }

    /** Paints what was marked dirty into the image and forgets it. */
    void performAnyPendingRepaintsNow() override
    {
        // The window may have shrunk since an area was marked, and the
        // software renderer takes its clip as given: an area outside the
        // image would be painted outside its pixels.
        dirty.clipTo (bounds.withZeroOrigin());

        if (dirty.isEmpty())
            return;
        if (image.getWidth() != bounds.getWidth() || image.getHeight() != bounds.getHeight())
            image = juce::Image (juce::Image::RGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true, juce::SoftwareImageType());

        juce::LowLevelGraphicsSoftwareRenderer renderer (image, {}, dirty);
        dirty.clear();
        handlePaint (renderer);
    }

    /** Everything marked dirty since the last paint. */
    juce::RectangleList<int> dirty;
    juce::Image image;

private:
    juce::Rectangle<int> bounds;
};

/** A component of type Base that opens its window on a RecordingPeer. */
template <typename Base>
class OnRecordingPeer final : public Base
{
public:
    using Base::Base;

    juce::ComponentPeer* createNewPeer (int, void*) override { return new RecordingPeer (*this); }

    /** The window, once the component is on the desktop. */
    RecordingPeer& getRecordingPeer() { return *static_cast<RecordingPeer*> (this->getPeer()); }
};
} // namespace velmora::test
