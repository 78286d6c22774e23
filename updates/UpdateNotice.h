#pragma once

#include "updates/Checker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvel::updates
{
/** What a product's notice asks for and where. */
struct UpdateNoticeConfig
{
    juce::String productCode, currentVersion;
    juce::String serviceOrigin; ///< scheme and host of the update service
    juce::String getEndpoint() const { return serviceOrigin + "/api/updates"; }
    juce::String getDownloadPage() const { return serviceOrigin + "/downloads"; }
};

/** The card over the window that names the offered version and offers its download. */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();

    void open();
    void close();
    bool isOpen() const noexcept { return opened; }

    /** New contents from the checker's answer. */
    void setContents (const UpdateInfo& info, bool offered);
    const UpdateInfo& getInfo() const noexcept { return info; }
    bool isOffering() const noexcept { return offered; }

    /** The card's rectangle inside the overlay. */
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::TextButton downloadButton, laterButton { "Later" }, closeButton { "Close" };

private:
    int getPreferredHeight() const;

    UpdateInfo info;
    bool offered = false, opened = false;
};

/**
    The header chip that says "UPDATE " and the offered version while the
    update service offers one the user has not set aside. It holds the
    process's handle on the checker and polls it while the window is on
    screen; a click, Return or Space open the card.
*/
class UpdateNotice : public juce::Component,
                     private juce::Timer,
                     private juce::ChangeListener
{
public:
    UpdateNotice (UpdateCard& card, const UpdateNoticeConfig& config);
    ~UpdateNotice() override;

    /** Brings chip and card in line with the checker's answer. */
    void refresh();

    /** Sets the offered version aside ("Later"). */
    void dismissUpdateOffer();

    /** Opens the offered download, or the download page. */
    void openUpdateDownload();

    /** The URL a download opens: the answer's when it is an https URL on the
        service's own host made of plain URL characters, else the download page. */
    juce::String getDownloadTarget() const;
    static bool isTrustedUrl (const juce::String& url, const juce::String& serviceOrigin);

    /** How a URL is opened; by default xdg-open, never through a shell. */
    static std::function<bool (const juce::String&)> launcher;

    std::function<void()> onClick;
    const juce::String& getText() const noexcept { return text; }
    Checker& getChecker() noexcept { return *checker; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress& key) override;

    static constexpr int pollIntervalMs = 333;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool isWindowShowing() const;

    std::shared_ptr<Checker> checker;
    UpdateCard& card;
    const UpdateNoticeConfig config;
    juce::String text;
    bool hovered = false, pressed = false;
    juce::String offerSignature { "?" };
};
} // namespace tarvel::updates
