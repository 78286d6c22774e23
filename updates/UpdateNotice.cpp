/*
 * Shows a small clickable notice when the shared checker knows of a newer version, and a
 * modal-looking card with the details and buttons. The notice drives both: its timer and the
 * checker's change messages lead to refresh, which turns the checker's answer into the notice's
 * text and visibility and passes the same answer to the card. The card only draws and lays out
 * what it was given, while its download and later buttons call back into the notice. The card must
 * outlive the notice, which holds it by reference and clears those callbacks on destruction.
 */
#include "updates/UpdateNotice.h"

#include "ui_kit/glass/GlassFonts.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it on gives the helper this process's
// environment, including the session's display variables.
extern char** environ;

namespace tarvel::updates
{
namespace
{
const juce::Colour textColour { 0xfff2f5f8 }, mutedText { 0xff79818c }, accent { 0xffff4a2b }, panel { 0xff14161c }, outline { 0xff272c35 };

/** The height of the glyph "x" in a font (7.0.5's fonts do not report it). */
float xHeightOf (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "x", 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, 1, true).getHeight();
}

bool openWithXdgOpen (const juce::String& url)
{
    // Started without a shell, its standard streams on /dev/null.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

    std::string program = "xdg-open", target = url.toStdString();
    // posix_spawnp takes pointers to mutable characters and a closing null, hence the two local
    // strings. The URL stays a single argument whatever it contains.
    char* arguments[] = { program.data(), target.data(), nullptr };
    pid_t child = -1;
    const auto failed = posix_spawnp (&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    if (failed != 0)
        return false;

    // A thread of its own collects the helper's exit, so no zombie stays and
    // the message thread never waits for it.
    try
    {
        // The process id is captured by value because the detached thread outlives this call.
        std::thread ([child]
                     {
                         // Only an interrupted wait is repeated; any other error ends the thread.
                         while (waitpid (child, nullptr, 0) < 0 && errno == EINTR)
                         {
                         }
                     })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread could be made: the helper stays a zombie until this
        // process ends (collecting any child here could take another's).
    }
    // True means that the helper was started, not that a page opened: its exit status is not
    // looked at.
    return true;
}
} // namespace

std::function<bool (const juce::String&)> UpdateNotice::launcher = openWithXdgOpen;

//==============================================================================
UpdateCard::UpdateCard()
{
    setInterceptsMouseClicks (true, true);
    for (auto* button : { &downloadButton, &laterButton, &closeButton })
        addAndMakeVisible (button);
    downloadButton.setVisible (false);
    laterButton.setVisible (false);
    closeButton.onClick = [this] { close(); };
    setVisible (false);
}

void UpdateCard::open()
{
    opened = true;
    setVisible (true);
    // The card's place depends on the component's size and on whether there is an offer, so the
    // buttons are laid out afresh before showing.
    resized();
    repaint();
}

void UpdateCard::close()
{
    opened = false;
    setVisible (false);
    repaint();
}

void UpdateCard::setContents (const UpdateInfo& newInfo, bool isOffered)
{
    info = newInfo;
    offered = isOffered;
    downloadButton.setButtonText ("Download " + info.latest);
    downloadButton.setVisible (offered);
    laterButton.setVisible (offered);
    // The offer changes the preferred height and with it the centred card's top edge, so every
    // button has to move even though the component's own size has not changed.
    resized();
    repaint();
}

int UpdateCard::getPreferredHeight() const
{
    // Header, text block and bottom margin: 164 with the offer and its buttons, 106 with the
    // single status line.
    return offered ? 62 + 78 + 24 : 62 + 44;
}

juce::Rectangle<int> UpdateCard::getCardBounds() const
{
    // A component 500 wide gets a 420 card; from 540 on it stays at 460. Below 400 the width is
    // fixed at 320.
    const auto w = getWidth() < 400 ? 320 : juce::jmin (getWidth() - 80, 460);
    const auto h = juce::jmin (getPreferredHeight(), juce::jmax (getHeight() - 24, 320));
    return getLocalBounds().withSizeKeepingCentre (w, h);
}

void UpdateCard::resized()
{
    const auto card = getCardBounds();
    closeButton.setBounds (card.getX() + card.getWidth() - 110, card.getY() + 22, 84, 26);

    const auto contentWidth = juce::jmax (0, card.getWidth() - 52);
    const auto blockTop = card.getY() + 62;
    // A 460 card has 408 of content: each half is 199, the download button takes one, and the
    // later button is capped at 110. The offsets 26, 52 and 62 here must match those in paint.
    const auto half = (contentWidth - 10) / 2;
    const auto downloadWidth = juce::jmin (contentWidth, half);
    downloadButton.setBounds (card.getX() + 26, blockTop + 38, downloadWidth, 30);
    const auto remaining = contentWidth - downloadWidth - 10;
    laterButton.setBounds (downloadButton.getRight() + 10, blockTop + 38, juce::jmax (0, juce::jmin (remaining, half, 110)), 30);
}

void UpdateCard::paint (juce::Graphics& g)
{
    if (! opened)
        return;

    g.fillAll (juce::Colour (0x8c000000));

    const auto card = getCardBounds().toFloat();
    g.setColour (panel);
    g.fillRoundedRectangle (card, 12.0f);
    g.setColour (outline);
    // Moving the outline in by half its one-pixel width keeps the stroke inside the filled shape.
    g.drawRoundedRectangle (card.reduced (0.5f), 12.0f, 1.0f);

    const auto content = card.reduced (26.0f, 0.0f);
    g.setColour (textColour);
    g.setFont (orvan::glass::glassFontWithKerning (13.0f, 0.04f, true));
    g.drawText ("Software update", content.withY (card.getY() + 22.0f).withHeight (26.0f), juce::Justification::centredLeft, true);

    const auto blockTop = card.getY() + 62.0f;
    if (offered)
    {
        g.setColour (accent);
        g.setFont (orvan::glass::glassFontWithKerning (9.5f, 0.2f, true));
        g.drawText ("UPDATE AVAILABLE", content.withY (blockTop).withHeight (14.0f), juce::Justification::topLeft, true);
        g.setColour (textColour);
        g.setFont (orvan::glass::glassFont (13.0f, false));
        g.drawText ("Version " + info.latest + " is available. You have " + info.currentVersion + ".", content.withY (blockTop + 16.0f).withHeight (18.0f),
                    juce::Justification::topLeft, true);
        return;
    }

    g.setColour (mutedText);
    g.setFont (orvan::glass::glassFont (13.0f, false));
    g.drawText ("You have version " + info.currentVersion + ". No newer version is known.", content.withY (blockTop).withHeight (18.0f), juce::Justification::topLeft, true);
}

void UpdateCard::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the buttons go to those children, so what arrives here hit the dimmed surround or
    // the card itself, and only the surround closes it.
    if (opened && ! getCardBounds().contains (e.getPosition()))
        close();
}

//==============================================================================
UpdateNotice::UpdateNotice (UpdateCard& cardToUse, const UpdateNoticeConfig& configToUse)
    : checker (Checker::getShared()), card (cardToUse), config (configToUse)
{
    setWantsKeyboardFocus (true);
    setTitle ("Update");
    // Configuring loads the cached answer from the settings, so the refresh at the end can show a
    // known update before any request has run.
    checker->configure (config.productCode, config.currentVersion, config.getEndpoint());
    checker->addChangeListener (this);
    card.laterButton.onClick = [this] { dismissUpdateOffer(); };
    card.downloadButton.onClick = [this] { openUpdateDownload(); };
    startTimer (pollIntervalMs);
    refresh();
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
    checker->removeChangeListener (this);
    // Both handlers capture this notice, and the card may still be clicked after the notice is
    // gone.
    card.laterButton.onClick = nullptr;
    card.downloadButton.onClick = nullptr;
    checker.reset();
}

void UpdateNotice::refresh()
{
    const auto available = checker->isUpdateAvailable();
    const auto dismissed = available && checker->isDismissed();
    const auto info = checker->getInfo();
    const auto latest = available ? info.latest : juce::String();

    // The signature sums up what is on show, for example "1.3.0" when offered, "1.3.0!" once
    // dismissed and empty when nothing is newer. Timer ticks that find it unchanged stop here,
    // without a repaint or a new card layout.
    const auto signature = latest + (dismissed ? "!" : "");
    if (signature == offerSignature)
        return;
    offerSignature = signature;

    const auto offered = available && ! dismissed && latest.isNotEmpty();
    text = offered ? "UPDATE " + latest : juce::String();
    setVisible (offered);
    setDescription (text);
    repaint();

    // The card gets the answer even without an offer, because its status line still needs the
    // current version.
    card.setContents (info, offered);
}

void UpdateNotice::dismissUpdateOffer()
{
    const auto latest = checker->getInfo().latest;
    // The version itself is stored, not a flag, so a later release with another number is offered
    // again.
    if (latest.isNotEmpty())
        orvan::ui::SharedSettings().setValue (checker->settingsKey ("dismissed"), latest);
    offerSignature = "?";
    refresh();
}

// Accepts only an https URL in plain ASCII whose host equals the service's, ignoring case. A
// subdomain is a different host and is refused; port and path are not compared. Refusing "@" rules
// out a user part, whose text could pass for the host.
bool UpdateNotice::isTrustedUrl (const juce::String& url, const juce::String& serviceOrigin)
{
    if (url.isEmpty() || url.length() > 2048 || ! url.startsWith ("https://"))
        return false;

    for (auto c : url)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '$' || c == '`' || c == '@')
            return false;

    const auto target = splitWebUrl (url);
    const auto service = splitWebUrl (serviceOrigin);
    return target.has_value() && service.has_value() && target->host.equalsIgnoreCase (service->host);
}

juce::String UpdateNotice::getDownloadTarget() const
{
    const auto& url = card.getInfo().download;
    // An empty or refused download address falls back to the configured page, so the button has a
    // target even when the reply named none.
    return isTrustedUrl (url, config.serviceOrigin) ? url : config.getDownloadPage();
}

void UpdateNotice::openUpdateDownload()
{
    if (launcher)
        launcher (getDownloadTarget());
}

bool UpdateNotice::isWindowShowing() const
{
    // The parent is asked because the notice hides itself while there is no offer. Testing its own
    // visibility would keep the first check from ever starting.
    const auto* parent = getParentComponent();
    return parent != nullptr && parent->isShowing();
}

void UpdateNotice::timerCallback()
{
    refresh();
    // Calling this on each tick is cheap: the checker itself decides whether a request is due, and
    // declines while one is running.
    if (isWindowShowing())
        checker->startIfDue();
}

void UpdateNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A new answer can change the page or download while the version stays the same, which the
    // signature would not show. The placeholder forces the card to be updated.
    offerSignature = "?";
    refresh();
}

void UpdateNotice::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;

    const auto font = orvan::glass::glassFontWithKerning (9.5f, 0.14f, true);
    const auto w = (float) juce::jmax (0, getWidth() - 1), h = (float) juce::jmax (0, getHeight() - 1);
    const auto xh = xHeightOf (font);
    const auto textWidth = font.getStringWidthFloat (text);
    // Centres dot, text and chevron as one group. The text starts 10 after the dot's left edge;
    // 4.625 is the gap of 4 before the chevron plus half its 1.25 stroke.
    const auto x0 = w / 2.0f + 0.5f - (textWidth + 10.0f + xh / 2.0f + 4.625f) / 2.0f;

    g.setColour (juce::Colour (0xff992c1a).withAlpha (hovered ? 1.0f : 0.9f));
    g.fillEllipse (x0, h / 2.0f + 0.5f - 2.0f, 4.0f, 4.0f);

    g.setFont (font);
    g.setColour (textColour);
    const auto textBox = juce::Rectangle<float> (x0 + 10.0f, 0.0f, textWidth + 2.0f, (float) getHeight());
    g.drawText (text, textBox, juce::Justification::centredLeft, false);

    // The chevron after the text, on its baseline.
    const auto baseline = ((float) getHeight() - font.getHeight()) / 2.0f + font.getAscent();
    // The measured width includes the letter spacing after the last character, so that is taken
    // off to keep the visible gap at 4.
    const auto cx = x0 + 10.0f + textWidth - font.getExtraKerningFactor() * font.getHeight() + 4.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx, baseline - xh);
    chevron.lineTo (cx + xh / 2.0f, baseline - xh / 2.0f);
    chevron.lineTo (cx, baseline);
    g.strokePath (chevron, juce::PathStrokeType (1.25f));
}

void UpdateNotice::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void UpdateNotice::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void UpdateNotice::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void UpdateNotice::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
    if (onClick)
        onClick();
}

bool UpdateNotice::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        if (onClick)
            onClick();
        // The key counts as handled even with no click handler set, so it does not travel on to
        // the parent.
        return true;
    }
    return false;
}
} // namespace tarvel::updates
