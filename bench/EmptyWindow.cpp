// A JUCE window with nothing in it: the title bar, border and resizer the
// standalone app's window has, around one plain component that paints once.
// No audio, no timer of its own, nothing repainted after the first frame.
// app-cpu.sh --floor measures it on the same display as the app: what any
// JUCE window costs there before it plays or draws anything.
//
//   velmora_empty_window WIDTHxHEIGHT SECONDS

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
class PlainContent final : public juce::Component
{
public:
    PlainContent() { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff141820)); }
};

class EmptyWindow final : public juce::DocumentWindow
{
public:
    EmptyWindow (int width, int height)
        : DocumentWindow ("velmora-empty-window", juce::Colours::darkgrey, DocumentWindow::minimiseButton | DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        auto content = std::make_unique<PlainContent>();
        content->setSize (width, height);
        setContentOwned (content.release(), true);
        setResizable (true, false);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};
} // namespace

int main (int argc, char** argv)
{
    int width = 0, height = 0, seconds = 0;
    if (argc != 3 || std::sscanf (argv[1], "%dx%d", &width, &height) != 2 || std::sscanf (argv[2], "%d", &seconds) != 1
        || width <= 0 || height <= 0 || seconds <= 0)
    {
        std::fprintf (stderr, "usage: velmora_empty_window WIDTHxHEIGHT SECONDS\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    EmptyWindow window (width, height);
    juce::Timer::callAfterDelay (seconds * 1000, []
                                 { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
