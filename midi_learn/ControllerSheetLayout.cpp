#include "midi_learn/ControllerSheet.h"

#include <cmath>

namespace tarvel::midi
{
//==============================================================================
void ControllerSheet::resized()
{
    const auto W = getWidth(), H = getHeight();

    // 1. The scale follows the editor against its designed size.
    const auto designed = editorSize.getDefaultSize();
    const auto r = juce::jmin ((double) editor.getHeight() / juce::jmax (1, designed.height), (double) editor.getWidth() / juce::jmax (1, designed.width));
    const auto s = (double) style.minScale > r ? (double) style.minScale : juce::jmin ((double) style.maxScale, r);
    layoutScale = s;
    style.scale = (float) s;

    // 2-4. Margins and the panel.
    const auto mx = juce::jmin (juce::jmax (8, W / 16), px (32)), my = juce::jmin (juce::jmax (8, H / 16), px (32));
    const auto pw = juce::jmin (juce::jmax (1, W - 2 * mx), px (880)), ph = juce::jmin (juce::jmax (1, H - 2 * my), px (560));
    areas.panel = { (W - pw) / 2, (H - ph) / 2, pw, ph };
    const auto panelX = areas.panel.getX(), panelY = areas.panel.getY();
    const auto innerMargin = juce::jmin (juce::jmax (10, pw / 20), px (24));
    const auto iw = juce::jmax (0, pw - 2 * innerMargin);

    // 5. Header.
    const auto hh = juce::jmin (ph, juce::jmax (30, ph / 8), px (52));
    const auto cw = juce::jmin (iw, closeWord.getPreferredWidth() + px (8));
    closeWord.setBounds (panelX + innerMargin + iw - cw, panelY, cw, hh);
    areas.title = { panelX + innerMargin, panelY, iw - cw, hh };

    // 6. Body view.
    const auto rh = (ph - hh) - juce::jmin (ph - hh, px (8));
    bodyViewport.setBounds (panelX + innerMargin, panelY + hh, iw, rh);

    // 7. Scrollbars and rows.
    const auto thickness = juce::jmax (4, px (6));
    for (auto* viewport : { &bodyViewport, &deviceViewport, controlList.getViewport() })
        viewport->setScrollBarThickness (thickness);
    if (controlList.getRowHeight() != px (32))
        controlList.setRowHeight (juce::jmax (1, px (32)));

    // 8. The text fields.
    const auto applyFonts = ! fontsApplied || s != fieldScale;
    for (auto* field : { &searchField, &ccField, &channelField, &fromField, &toField })
    {
        field->setColour (juce::TextEditor::textColourId, style.textStrong);
        field->setColour (juce::TextEditor::backgroundColourId, style.well);
        field->setColour (juce::TextEditor::outlineColourId, style.rule);
        field->setColour (juce::TextEditor::focusedOutlineColourId, style.textMuted);
        field->setColour (juce::TextEditor::highlightColourId, style.textFaint.withAlpha ((juce::uint8) 0x73));
        field->setColour (juce::TextEditor::highlightedTextColourId, style.textStrong);
        field->setColour (juce::CaretComponent::caretColourId, style.textStrong);
        field->setBorder ({ 1, 1, 1, 1 });
        const auto left = px (field == &searchField ? 12 : 8);
        if (field->getLeftIndent() != left || field->getTopIndent() != 0)
        {
            field->setIndents (left, 0);
            field->repaint();
        }
        if (applyFonts)
        {
            const auto font = style.getFont (field == &searchField ? SheetStyle::listText : SheetStyle::value);
            field->setFont (font);
            field->applyFontToAllText (font);
        }
    }
    fieldScale = s;
    fontsApplied = true;

    // 9. Search placeholder.
    searchField.setTextToShowWhenEmpty ("Search " + juce::String ((int) controls.size()) + " controls", style.textMuted);

    // 10-12. Two columns or one.
    if (iw >= px (640) && rh >= px (400))
    {
        twoColumns = true;
        body->setSize (iw, rh);
        searchField.setVisible (true);
        const auto bw = iw, bh = rh;
        const auto rw = juce::jmin (bw, px (232)), rx = bw - rw;
        const auto lw = rx - juce::jmin (rx, px (24));
        dividerX = lw - 1;
        layoutListArea ({ 0, juce::jmin (bh, px (20)), lw - juce::jmin (lw, px (24) + 1), bh - juce::jmin (bh, px (20)) }, px (12), true);

        const auto nh = windowSizeNote.isNotEmpty() ? px (20) : 0;
        const auto mh = toggleWord.isEnabled() || toggleWord.getToggleState() ? px (226 + 32) : px (226);
        const auto lines = countWindowSizeLines (rw);
        const auto n = juce::jlimit (2, 6, (bh - lines * px (28) - mh - 2 * px (36) - 2 * px (22) - px (20) - nh) / juce::jmax (1, px (28)));

        const auto y1 = layoutInputSection (rx, px (20), rw, n);
        const auto y2 = layoutWindowSizeSection (rx, y1 + px (22), rw);
        layoutMappingEditor (rx, y2 + px (22), rw);
    }
    else
    {
        twoColumns = false;
        auto c = layoutSingleColumn (iw);
        auto w1 = iw;
        if (c > rh)
        {
            w1 = juce::jmax (1, iw - bodyViewport.getScrollBarThickness() - px (6));
            c = layoutSingleColumn (w1);
        }
        body->setSize (w1, juce::jmax (rh, c));
    }

    // 13. Device words.
    const auto dw = juce::jmax (1, deviceViewport.getWidth() - deviceViewport.getScrollBarThickness() - px (4));
    int y = 0;
    for (auto& word : deviceWords)
    {
        word->setBounds (0, y, dw, px (28));
        y += px (28);
    }
    deviceContent.setSize (dw, juce::jmax (1, y));

    // 14. Disabled mapping fields fade.
    for (auto* field : { &ccField, &channelField, &fromField, &toField })
        field->setAlpha (field->isEnabled() ? 1.0f : 0.35f); // isEnabled counts the parents too

    body->repaint();
    repaint();
}

void ControllerSheet::layoutListArea (juce::Rectangle<int> area, int rightInset, bool withSearch)
{
    const auto ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();
    const auto g = juce::jmax (0, aw - rightInset);

    auto top = ay;
    if (withSearch)
    {
        const auto sh = juce::jmin (ah, px (32));
        searchField.setBounds (ax, ay, g, sh);
        top = ay + sh + juce::jmin (ah - sh, px (14));
    }
    else
    {
        searchField.setBounds (ax, ay, g, 0);
    }
    const auto rest = ay + ah - top;

    const auto hh2 = juce::jmin (rest, px (24));
    areas.heads = { ax, top, g, hh2 };
    const auto sa = juce::jmin (rest - hh2, px (40));
    areas.statusArea = { ax, top + rest - sa, g, sa };

    const auto rowHeight = juce::jmax (1, controlList.getRowHeight());
    const auto listHeight = juce::jmax (0, ((rest - hh2 - sa) / rowHeight) * rowHeight);
    controlList.setBounds (ax, top + hh2, aw, listHeight);

    layoutColumns();

    const auto statusTop = areas.statusArea.getY();
    const auto wh = sa >= 2 ? sa - 1 : 0;
    auto f = juce::jmax (0, g - px (12));

    clearDefaultWord.setVisible (hasDefault);
    if (hasDefault)
    {
        const auto c1 = juce::jmin (f, clearDefaultWord.getPreferredWidth() + px (2));
        f -= c1;
        clearDefaultWord.setBounds (ax + f, statusTop + 1, c1, wh);
        f -= juce::jmin (f, px (20));
    }

    saveDefaultWord.setEnabled (! mappingCopy.empty());
    if (! saveDefaultWord.isEnabled())
    {
        saveDefaultWord.setBounds ({});
    }
    else
    {
        const auto c2 = juce::jmin (f, saveDefaultWord.getPreferredWidth() + px (2));
        f -= c2;
        saveDefaultWord.setBounds (ax + f, statusTop + 1, c2, wh);
        f -= juce::jmin (f, px (16));
    }

    areas.statusText = { ax, statusTop + 1, f, wh };
}

void ControllerSheet::layoutColumns()
{
    const auto W = searchField.getWidth() - px (12);
    auto& c = columns;
    c.learnWidth = c.removeWidth = px (64);
    c.wordsX = W - 2 * px (64);
    c.nameX = px (14);
    c.rangeWidth = px (92);

    if (c.wordsX - px (14) - px (92) - px (44) - px (60) - px (10) < px (120))
        c.rangeWidth = 0;

    if (c.wordsX - c.rangeWidth - px (14) - px (44) - px (60) - px (10) < px (120))
    {
        c.learnWidth = c.removeWidth = px (56);
        c.wordsX = W - 2 * px (56);
    }

    c.rangeX = c.wordsX - c.rangeWidth;
    c.channelX = c.rangeX - px (44);
    c.ccX = c.channelX - px (60);
    c.nameWidth = juce::jmax (px (40), c.ccX - px (14) - px (10));

    if (auto* viewport = controlList.getViewport())
        if (auto* content = viewport->getViewedComponent())
            for (auto* rowHolder : content->getChildren())
                for (auto* child : rowHolder->getChildren())
                    if (auto* row = dynamic_cast<Row*> (child))
                        row->resized();
}

int ControllerSheet::layoutInputSection (int x, int y, int w, int n)
{
    areas.inputHeading = { x, y, w, px (36) };
    const auto c = juce::jmin (w, rescanWord.getPreferredWidth() + px (2));
    rescanWord.setBounds (x + w - c, y, c, juce::jmax (0, px (18)));
    deviceViewport.setBounds (x, y + px (36), w, juce::jmin (juce::jmax (1, n), juce::jmax (1, (int) deviceWords.size())) * px (28));
    areas.noDeviceLine = { x, deviceViewport.getBottom(), w, listedDevices.isEmpty() ? px (24) : 0 };
    return areas.noDeviceLine.getBottom();
}

int ControllerSheet::countWindowSizeLines (int w) const
{
    const auto m = (int) windowSizeWords.size();
    int sum = 0;
    for (const auto& word : windowSizeWords)
        sum += word.word->getPreferredWidth();
    return m >= 2 && (m - 1) * px (8) + px (18) + sum > w ? 2 : 1;
}

int ControllerSheet::layoutWindowSizeSection (int x, int y, int w)
{
    areas.windowSizeHeading = { x, y, w, px (36) };
    const auto m = (int) windowSizeWords.size();
    const auto lines = countWindowSizeLines (w);
    const auto perLine = juce::jmax (1, (m + lines - 1) / lines);
    const auto lineHeight = px (28);

    areas.percentCell = {};
    for (int line = 0; line < lines; ++line)
    {
        const auto first = line * perLine, last = juce::jmin (m, (line + 1) * perLine);
        if (first >= last)
            continue;

        int sum = 0;
        for (int i = first; i < last; ++i)
            sum += windowSizeWords[(size_t) i].word->getPreferredWidth();

        int gap = 0;
        if (last - first >= 2)
        {
            const auto t = (w - px (18) - sum) / (last - first - 1);
            gap = t < px (6) ? px (6) : juce::jmin (t, px (16));
        }

        const auto ly = y + px (36) + line * lineHeight;
        auto lx = x;
        for (int i = first; i < last; ++i)
        {
            auto& word = *windowSizeWords[(size_t) i].word;
            word.setBounds (lx, ly, word.getPreferredWidth(), lineHeight);
            lx = word.getRight() + gap;
        }

        if (line == 0)
            areas.percentCell = { windowSizeWords[(size_t) (last - 1)].word->getRight() + px (6), ly, px (16), lineHeight };
    }

    areas.windowSizeNote = { x, y + px (36) + lines * lineHeight, w, windowSizeNote.isNotEmpty() ? px (20) : 0 };
    return areas.windowSizeNote.getBottom();
}

int ControllerSheet::layoutMappingEditor (int x, int y, int w)
{
    if (! applyWord.isEnabled() || learningId.isNotEmpty())
    {
        for (juce::Component* c : { (juce::Component*) &ccField, (juce::Component*) &channelField, (juce::Component*) &fromField, (juce::Component*) &toField,
                                    (juce::Component*) &sevenBitWord, (juce::Component*) &fourteenBitWord, (juce::Component*) &followWord,
                                    (juce::Component*) &toggleWord, (juce::Component*) &applyWord })
            c->setBounds ({});
        areas.mappingHeading = areas.nameLine = areas.fieldsBlock = areas.bitsCell = areas.buttonCell = {};
        areas.editorNote = { x, y, w, 0 };
        return y;
    }

    areas.mappingHeading = { x, y, w, px (36) };
    areas.nameLine = { x, y + px (36), w, px (28) };

    const auto b = y + px (36) + px (30);
    const auto p = px (32), fh = px (26), o = (p - fh) / 2, fw = px (56), lw = px (76);
    areas.fieldsBlock = { x, b, w, 3 * p };
    ccField.setBounds (x + lw, b + o, fw, fh);
    channelField.setBounds (x + lw, b + p + o, fw, fh);
    fromField.setBounds (x + lw, b + 2 * p + o, fw, fh);
    toField.setBounds (x + lw + fw + px (20), b + 2 * p + o, fw, fh);

    syncModeButtons();

    const auto yb = b + 3 * p;
    areas.bitsCell = { x, yb, lw, p };
    sevenBitWord.setBounds (x + lw, yb, sevenBitWord.getPreferredWidth(), p);
    fourteenBitWord.setBounds (sevenBitWord.getRight() + px (16), yb, fourteenBitWord.getPreferredWidth(), p);

    auto lastRow = yb;
    if (toggleWord.isEnabled() || toggleWord.getToggleState())
    {
        const auto yt = yb + p;
        areas.buttonCell = { x, yt, lw, p };
        followWord.setBounds (x + lw, yt, followWord.getPreferredWidth(), p);
        toggleWord.setBounds (followWord.getRight() + px (16), yt, toggleWord.getPreferredWidth(), p);
        lastRow = yt;
    }
    else
    {
        areas.buttonCell = {};
        followWord.setBounds ({});
        toggleWord.setBounds ({});
    }

    const auto aw = applyWord.getPreferredWidth() + px (2);
    applyWord.setBounds (x + w - aw, lastRow, aw, p);

    areas.editorNote = { x, lastRow + p, w, getEditorNote().isNotEmpty() ? px (32) : 0 };
    return areas.editorNote.getBottom();
}

int ControllerSheet::layoutSingleColumn (int w)
{
    dividerX = -1;

    auto ww = px (18);
    for (const auto& word : windowSizeWords)
        ww += word.word->getPreferredWidth() + px (12);

    int bottom = 0;
    if (px (150) + px (24) + ww > w)
    {
        const auto y1 = layoutWindowSizeSection (0, px (12), w);
        bottom = layoutInputSection (0, y1 + px (14), w, 3);
    }
    else
    {
        const auto y1 = layoutWindowSizeSection (0, px (12), ww);
        const auto y2 = layoutInputSection (ww + px (24), px (12), w - px (24) - ww, 3);
        bottom = juce::jmax (y1, y2);
    }

    const auto withSearch = controls.size() > 8;
    searchField.setVisible (withSearch);
    const auto rowHeight = juce::jmax (1, controlList.getRowHeight());
    const auto listHeight = juce::jmax (1, (int) rows.size()) * rowHeight + px ((withSearch ? 46 : 0) + 24 + 40);
    layoutListArea ({ 0, bottom + px (14), w, listHeight }, 0, withSearch);

    return layoutMappingEditor (0, areas.statusArea.getBottom() + px (12), w) + px (12);
}

//==============================================================================
void ControllerSheet::paint (juce::Graphics& g)
{
    g.fillAll (style.backdrop);

    const auto r = style.cornerRadius * (float) layoutScale;
    const auto panel = areas.panel.toFloat();
    g.setColour (style.panel);
    g.fillRoundedRectangle (panel, r);
    g.setColour (style.panelEdge);
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, panel.getWidth() - 1.0f), juce::jmax (0.0f, panel.getHeight() - 1.0f), r, 1.0f);

    style.drawText (g, "Controller", areas.title, SheetStyle::title, style.titleText, juce::Justification::centredLeft);

    const auto headerHeight = closeWord.getHeight();
    g.setColour (style.rule);
    g.fillRect (areas.panel.getX() + 1, areas.panel.getY() + headerHeight, areas.panel.getWidth() - 2, 1);
}

void ControllerSheet::drawSectionHeading (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    style.drawText (g, text, { area.getX(), area.getY(), area.getWidth(), juce::jmax (0, px (18)) }, SheetStyle::caption, style.textMuted, juce::Justification::centredLeft);
    g.setColour (style.rule);
    g.fillRect (area.getX(), area.getY() + px (25), area.getWidth(), 1);
}

void ControllerSheet::paintBody (juce::Graphics& g)
{
    const auto left = juce::Justification::centredLeft;
    const auto lx = controlList.getX();
    const auto& c = columns;
    const auto& heads = areas.heads;

    // Column heads.
    style.drawText (g, "Control", { lx + c.nameX, heads.getY(), c.nameWidth, heads.getHeight() }, SheetStyle::caption, style.textMuted, left);
    if (! mappingCopy.empty() || learningId.isNotEmpty())
    {
        style.drawText (g, "CC", { lx + c.ccX, heads.getY(), c.channelX - c.ccX, heads.getHeight() }, SheetStyle::caption, style.textMuted, left);
        style.drawText (g, "Ch", { lx + c.channelX, heads.getY(), c.rangeX - c.channelX, heads.getHeight() }, SheetStyle::caption, style.textMuted, left);
        if (c.rangeWidth > 0)
            style.drawText (g, "Range", { lx + c.rangeX, heads.getY(), c.rangeWidth, heads.getHeight() }, SheetStyle::caption, style.textMuted, left);
    }
    g.setColour (style.rule);
    g.fillRect (heads.getX(), heads.getBottom() - 1, heads.getWidth(), 1);

    // An empty list.
    if (rows.empty())
        style.drawText (g, searchField.getText().isNotEmpty() ? "No control has that name." : "No controls.",
                        { lx + c.nameX, controlList.getY(), juce::jmax (0, controlList.getWidth() - c.nameX), juce::jmax (0, controlList.getRowHeight()) },
                        SheetStyle::listText, style.textMuted, left);

    // The status line.
    g.setColour (style.rule);
    g.fillRect (areas.statusArea.getX(), areas.statusArea.getY(), areas.statusArea.getWidth(), 1);

    const auto line = getStatusLine();
    if (line.text.isNotEmpty())
    {
        const auto& st = areas.statusText;
        auto colour = style.textMuted;
        if (line.dot)
        {
            const auto d = juce::jmax (4, px (6));
            g.setColour (line.active ? style.accentSoft : style.textFaint);
            g.fillEllipse ((float) (st.getX() + px (2)), (float) (st.getY() + st.getHeight() / 2 - d / 2), (float) d, (float) d);
            colour = line.active ? style.text : style.textMuted;
        }
        style.drawText (g, line.text, { st.getX() + c.nameX, st.getY(), juce::jmax (0, st.getWidth() - c.nameX), st.getHeight() }, SheetStyle::note, colour, left);
    }

    // The divider.
    if (dividerX >= 0)
    {
        g.setColour (style.rule);
        g.fillRect (dividerX, px (20), 1, juce::jmax (0, body->getHeight() - px (32)));
    }

    // Input.
    drawSectionHeading (g, areas.inputHeading, "Input");
    if (! areas.noDeviceLine.isEmpty())
        style.drawText (g, "No MIDI device connected.", areas.noDeviceLine, SheetStyle::note, style.textMuted, left);

    // Window size.
    drawSectionHeading (g, areas.windowSizeHeading, "Window size");
    if (! windowSizeWords.empty())
        style.drawText (g, "%", areas.percentCell, SheetStyle::note, style.textMuted, left);
    if (! areas.windowSizeNote.isEmpty())
        style.drawText (g, windowSizeNote, areas.windowSizeNote, SheetStyle::note, style.textMuted, left);

    // Mapping.
    if (areas.mappingHeading.isEmpty())
        return;

    drawSectionHeading (g, areas.mappingHeading, "Mapping");
    for (const auto& row : rows)
        if (row.parameterId == selectedControlId)
        {
            style.drawText (g, row.name, areas.nameLine, SheetStyle::listText, style.textStrong, left);
            break;
        }

    const auto toggleOn = toggleWord.getToggleState();
    const auto& block = areas.fieldsBlock;
    const auto pitch = block.getHeight() / 3;
    const char* labels[] = { "CC", "Channel", "Range" };
    for (int i = 0; i < 3; ++i)
        style.drawText (g, labels[i], { block.getX(), block.getY() + i * pitch, px (76), pitch }, SheetStyle::caption, i == 2 && toggleOn ? style.textFaint : style.textMuted, left);

    syncModeButtons();

    if (! areas.bitsCell.isEmpty())
        style.drawText (g, "Bits", areas.bitsCell, SheetStyle::caption, style.textMuted, left);
    if (! areas.buttonCell.isEmpty())
        style.drawText (g, "Button", areas.buttonCell, SheetStyle::caption, style.textMuted, left);

    const auto ccText = ccField.getText();
    if (fourteenBitWord.getToggleState() && ccText.isNotEmpty() && ccText.containsOnly ("0123456789"))
        style.drawText (g, "fine: CC " + juce::String (ccText.getIntValue() + 32), { ccField.getRight() + px (10), ccField.getY(), juce::jmax (0, px (100)), ccField.getHeight() }, SheetStyle::note, style.textMuted, left);

    style.drawText (g, "0 = any", { channelField.getRight() + px (10), channelField.getY(), juce::jmax (0, px (80)), channelField.getHeight() }, SheetStyle::note, style.textMuted, left);

    const auto rangeColour = toggleOn ? style.textFaint : style.textMuted;
    style.drawText (g, juce::String::fromUTF8 ("\xe2\x80\x93"), { fromField.getRight(), fromField.getY(), toField.getX() - fromField.getRight(), fromField.getHeight() }, SheetStyle::value, rangeColour, juce::Justification::centred);
    style.drawText (g, "%", { toField.getRight() + px (6), toField.getY(), juce::jmax (0, px (16)), toField.getHeight() }, SheetStyle::note, rangeColour, left);

    if (! areas.editorNote.isEmpty())
    {
        g.setFont (style.getFont (SheetStyle::note));
        g.setColour (editorNote == "Mapping updated." ? style.textMuted : style.text);
        g.drawFittedText (getEditorNote(), areas.editorNote, left, 2, 1.0f);
    }
}

juce::String ControllerSheet::getStatusText() const
{
    if (sheetMessage.isNotEmpty())
        return sheetMessage;

    if (chosenDeviceId.isEmpty())
    {
        if (learningId.isNotEmpty())
            return "Choose a device to begin learning.";
        return listedDevices.isEmpty() ? "Device off." : "Device off. Choose a device to learn from it.";
    }

    return statusText;
}

ControllerSheet::StatusLine ControllerSheet::getStatusLine() const
{
    const auto t = getStatusText();
    StatusLine line;
    line.active = chosenDeviceId.isNotEmpty() && (learningId.isNotEmpty() || statusText.startsWith ("Receiving") || statusText.startsWith ("Bound"));

    if (sheetMessage.isEmpty() && learningId.isEmpty() && mappingCopy.empty() && (t == "Nothing received" || t == "Device off." || t.isEmpty()))
    {
        line.text = "Pick a control, then Learn. Or right-click a control on the plugin.";
        return line;
    }

    // While a learn runs, the learning row carries the message.
    if ((t == "Device off." && sheetMessage.isEmpty()) || (learningId.isNotEmpty() && sheetMessage.isEmpty()))
        return line;

    line.text = t;
    line.dot = t.isNotEmpty();
    return line;
}

juce::String ControllerSheet::getEditorNote() const
{
    if (editorNote.isNotEmpty())
        return editorNote;
    if (applyWord.isEnabled() && toggleWord.getToggleState())
        return "Toggle switches Off/On once per press; range is unused.\n7-bit only. Release does not switch.";
    return {};
}
} // namespace tarvel::midi
