// A "Controller" tree from outside, or mapping edits made as a user makes
// them. The first byte chooses what the rest is. Odd: the XML text of a
// per-user default. 2 modulo 4: a list of edits (ControllerEdits.h) on the
// controller sheet and through the MIDI input, starting from the known
// mappings. Otherwise: the XML text of a tree inside a saved state the
// product wrote (the text in place of the state's own tree).
//
// Whatever is read must be valid mappings, at most 512 and one a parameter,
// and a state saved then must load back to the same mappings. Edits are
// followed by a model of what each one maps: after every edit the engine and
// the sheet hold what was mapped, and so do a saved state loaded again and
// the per-user default written of it.
//
// One processor, with one sheet over it, serves every input, holding the
// known state (the product's own, with two mappings and its slots set) when
// each input begins; a second one loads what edits saved (once for each
// state).

#include "ControllerEdits.h"
#include "FuzzSupport.h"

#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/ControllerSheet.h"
#include "midi_learn/MidiLearn.h"
#include "support/StateRoundTrip.h"
#include "ui_kit/EditorSize.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace juce
{
// JUCE's own step of its message loop (juce_events): delivers one posted
// message, or returns false at once when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using tarvel::midi::ControllerSheet;
using tarvel::midi::Mapping;
using tarvel::midi::MidiLearn;
using velmora::fuzz::ControllerEdit;
using velmora::fuzz::require;

/** No MIDI inputs to list or open: the edits hand their control changes to
    the engine's input callback, as an open input does. */
struct NoInputs : tarvel::midi::MidiDeviceBackend
{
    juce::Array<juce::MidiDeviceInfo> listInputs() override { return {}; }
    std::unique_ptr<tarvel::midi::MidiInputHandle> open (const juce::String&, juce::MidiInputCallback&) override { return {}; }
};

/** The editor the sheet belongs to; never on screen, so the sheet lays
    nothing out. */
struct PlainEditor : juce::AudioProcessorEditor
{
    explicit PlainEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p) {}
};

struct Rig
{
    NoInputs noInputs;
    VelmoraAudioProcessor processor;
    VelmoraAudioProcessor checker; // loads the state an input's edits saved
    PlainEditor editor { processor };
    orvan::ui::EditorSize editorSize { editor, "Velmora", { 1120, 800 } };
    std::unique_ptr<ControllerSheet> sheet;
    juce::MemoryBlock known;
    std::vector<Mapping> knownMappings;
    juce::ValueTree knownTree; // the known state's "Controller" tree, loaded
    std::vector<float> knownValues;
    std::string before, after; // the saved state's text around its "Controller" tree
    std::unordered_map<std::string, std::vector<Mapping>> checked; // saved states the checker loaded, and what it read

    Rig()
    {
        engine().setDeviceBackend (noInputs);
        checker.getMidiLearn().setDeviceBackend (noInputs);

        // A continuous and a switch parameter mapped.
        Mapping m;
        m.parameter = "mix";
        m.cc = 7;
        require (engine().setMapping (m), "the rig's mapping is refused");
        m.parameter = "band1_mute";
        m.cc = 9;
        m.channel = 2;
        require (engine().setMapping (m), "the rig's mapping is refused");

        // Slots set, so that loading the known state before each input
        // also takes back slots an earlier input's text brought in.
        velmora::test::emptyBothSlots (processor);
        processor.getStateInformation (known);
        knownMappings = engine().getMappings();

        const std::string text (static_cast<const char*> (known.getData()) + 8, known.getSize() - 9);
        const auto start = text.find ("<Controller"), end = text.find ("</Controller>");
        require (start != std::string::npos && end != std::string::npos, "a saved state holds no Controller tree");
        before = text.substr (0, start);
        after = text.substr (end + 13);

        // The state every input starts from: the known one, loaded.
        processor.setStateInformation (known.getData(), (int) known.getSize());
        tick();
        require (velmora::test::savedState (processor) == known, "the known state does not load back to itself");
        require (engine().getMappings() == knownMappings, "the known mappings do not load back to themselves");
        knownTree = processor.parameters.state.getChildWithName ("Controller").createCopy();
        for (auto* parameter : processor.getParameters())
            knownValues.push_back (parameter->getValue());

        sheet = std::make_unique<ControllerSheet> (engine(), editor, editorSize, tarvel::midi::SheetStyle::getDefault());
        require (sheet->open(), "the controller sheet does not open");

        // The pumps and the sheet's refresh run where the edits have them
        // run; with their timers and the processors' own stopped, the
        // message loop run after each list of edits delivers what the sheet
        // posted and seldom a timer's call, which would leave allocations
        // that libFuzzer takes for a leak to hunt.
        for (auto* timer : { (juce::Timer*) &processor, (juce::Timer*) &checker, (juce::Timer*) engine().getPump(), (juce::Timer*) checker.getMidiLearn().getPump(), (juce::Timer*) sheet.get() })
            timer->stopTimer();
        settleSheet();
        require (velmora::test::savedState (processor) == known, "opening the controller sheet changes the state");
    }

    MidiLearn& engine() { return processor.getMidiLearn(); }

    /** The mappings the checker reads from a saved state. A load depends on
        nothing but the state (it sets all that a load reads), so a state
        loaded before is not loaded again: many edits end in a state an
        earlier input saved, and a load is most of an input's time. */
    std::vector<Mapping> loadInChecker (const juce::MemoryBlock& saved)
    {
        const std::string bytes (static_cast<const char*> (saved.getData()), saved.getSize());
        if (const auto found = checked.find (bytes); found != checked.end())
            return found->second;

        checker.setStateInformation (saved.getData(), (int) saved.getSize());
        checker.getMidiLearn().getPump()->timerCallback();
        auto read = checker.getMidiLearn().getMappings();
        if (checked.size() >= 4096)
            checked.clear();
        checked.emplace (bytes, read);
        return read;
    }

    void tick() { engine().getPump()->timerCallback(); }

    void loadKnown()
    {
        processor.setStateInformation (known.getData(), (int) known.getSize());
        tick();
    }

    juce::ValueTree controllerTree() const { return processor.parameters.state.getChildWithName ("Controller"); }

    /** The known state again after edits. Edits write a new "Controller"
        tree, and change the values of mapped parameters when MIDI moves
        them: with every value as it was, the known tree is put back as the
        sheet puts a tree, without a whole load. */
    void restoreAfterEdits (bool treeWritten)
    {
        const auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getValue() != knownValues[(size_t) i])
            {
                loadKnown();
                return;
            }

        if (treeWritten)
            putBackKnownTree();
    }

    void putBackKnownTree()
    {
        {
            const juce::ScopedLock lock (processor.processorLock);
            engine().storeControllerTree (knownTree.createCopy(), false);
        }
        tick();
    }

    /** The sheet as each list of edits finds it: nothing learning, nothing
        selected, showing the engine's mappings, its fields empty without an
        undo history, and what its components posted delivered, as the
        message loop would (both would otherwise grow from input to input). */
    void settleSheet()
    {
        sheet->cancelLearn();
        sheet->selectControl ({});
        for (auto* field : { &sheet->getCcField(), &sheet->getChannelField(), &sheet->getFromField(), &sheet->getToField() })
            field->clear();
        for (int n = 0; n < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++n)
        {
        }
    }
};

Rig& rig()
{
    static auto* made = new Rig(); // never deleted: JUCE's statics may be gone at exit
    return *made;
}

juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void requireSound (const std::vector<Mapping>& mappings)
{
    require (mappings.size() <= 512, "more than 512 mappings were read");
    std::set<juce::String> parameters;
    for (const auto& m : mappings)
    {
        require (m.isValid(), "an invalid mapping was read");
        require (parameters.insert (m.parameter).second, "a parameter was mapped twice");
    }
}

/** A click on a word as the pointer makes one: nothing while the word is
    disabled; a word that toggles changes its state and reports the click. */
void click (juce::Button& word)
{
    if (! word.isEnabled())
        return;
    if (word.getClickingTogglesState())
        word.setToggleState (! word.getToggleState(), juce::sendNotification);
    else if (word.onClick != nullptr)
        word.onClick();
}

/** Text typed over all of a field's text, through the field's own filter. */
void typeOver (juce::TextEditor& field, const juce::String& text)
{
    if (! field.isEnabled())
        return;
    field.selectAll();
    field.insertTextAtCaret (text);
}

/** One list of edits and the mappings it is expected to leave: those that
    were there, with each mapping an edit makes moved to the end as the
    engine keeps them. */
class Edits
{
public:
    Edits (Rig& rigToUse, const std::uint8_t* bytes, std::size_t count)
        : r (rigToUse), data (bytes), size (count), made (rigToUse.knownMappings) {}

    void run()
    {
        // The last list of edits left the sheet settled; the other inputs
        // leave it alone and end with the known mappings.
        require (sheet().getMappingCopy() == made && sheet().getSelectedControlId().isEmpty(), "the sheet does not start settled");
        const auto treeBefore = r.controllerTree();

        std::uint8_t code = 0;
        for (int n = 0; n < velmora::fuzz::maximumEdits && next (code); ++n)
        {
            if (! edit (static_cast<ControllerEdit> (code % static_cast<std::uint8_t> (ControllerEdit::editCount))))
                break;
            require (r.engine().getMappings() == made, "an edit did not map what it made");
            require (sheet().getMappingCopy() == made, "the sheet shows other mappings than the edits made");
        }

        // Edits that wrote no tree left the mappings as they were.
        const auto treeWritten = r.controllerTree() != treeBefore;
        if (! treeWritten)
        {
            require (made == r.knownMappings, "the mappings changed and their tree did not");
            r.restoreAfterEdits (false);
            r.settleSheet();
            return;
        }

        juce::MemoryBlock saved;
        r.processor.getStateInformation (saved);
        require (MidiLearn::readDefaultText (MidiLearn::createDefaultText (made).toStdString()) == made,
                 "a per-user default of the mappings made does not read back as them");

        if (saved != r.known)
        {
            require (r.loadInChecker (saved) == made, "a saved state does not load back the mappings made");
            r.restoreAfterEdits (true);
        }
        else
        {
            require (made == r.knownMappings, "the mappings changed and the saved state did not");
        }
        r.settleSheet();
    }

private:
    ControllerSheet& sheet() { return *r.sheet; }

    bool next (std::uint8_t& byte)
    {
        if (at >= size)
            return false;
        byte = data[at++];
        return true;
    }

    /** The index of the row a byte names; -1 when the list is empty. */
    int rowIndex (std::uint8_t byte) const
    {
        const auto& rows = r.sheet->getRows();
        const auto mapped = (size_t) std::count_if (rows.begin(), rows.end(), [] (const ControllerSheet::RowEntry& e)
                                                    { return e.isMapped; });
        if (rows.empty())
            return -1;
        // The mapped rows come first.
        if ((byte & 0x80) != 0 && mapped > 0)
            return (int) ((byte & 0x7f) % mapped);
        return (int) (byte % rows.size());
    }

    const ControllerSheet::RowEntry* row (std::uint8_t byte) const
    {
        const auto index = rowIndex (byte);
        return index < 0 ? nullptr : &r.sheet->getRows()[(size_t) index];
    }

    void map (const Mapping& m)
    {
        unmap (m.parameter);
        made.push_back (m);
    }

    void unmap (const juce::String& parameter)
    {
        made.erase (std::remove_if (made.begin(), made.end(), [&parameter] (const Mapping& m)
                                    { return m.parameter == parameter; }),
                    made.end());
    }

    std::optional<Mapping> find (const juce::String& parameter) const
    {
        for (const auto& m : made)
            if (m.parameter == parameter)
                return m;
        return std::nullopt;
    }

    /** False when the bytes ran out before the edit's own. */
    bool edit (ControllerEdit kind)
    {
        std::uint8_t a = 0, b = 0, c = 0;
        switch (kind)
        {
            case ControllerEdit::selectRow:
                if (! next (a))
                    return false;
                if (rowIndex (a) >= 0)
                    sheet().getControlList().selectRow (rowIndex (a));
                return true;

            case ControllerEdit::learnRow:
                if (! next (a))
                    return false;
                if (const auto* entry = row (a))
                    sheet().learn (*entry);
                return true;

            case ControllerEdit::removeRow:
                if (! next (a))
                    return false;
                if (const auto* entry = row (a); entry != nullptr && entry->isMapped)
                {
                    const auto entryCopy = *entry;
                    unmap (entryCopy.parameterId);
                    sheet().removeMapping (entryCopy);
                }
                return true;

            case ControllerEdit::pressKey:
                return next (a) && pressKey (a % 2 == 0);

            case ControllerEdit::cancel:
                if (sheet().getLearningId().isNotEmpty())
                    sheet().cancelLearn();
                return true;

            case ControllerEdit::sendCc:
                if (! next (a) || ! next (b) || ! next (c))
                    return false;
                sendCc (a % 16 + 1, b & 0x7f, c & 0x7f);
                return true;

            case ControllerEdit::type:
                if (! next (a) || ! next (b) || ! next (c))
                    return false;
                type (a, b, c);
                return true;

            case ControllerEdit::clickMode:
                if (! next (a))
                    return false;
                click (a % 4 == 0 ? sheet().getFourteenBitWord() : a % 4 == 1 ? sheet().getSevenBitWord()
                                                               : a % 4 == 2   ? sheet().getToggleWord()
                                                                              : sheet().getFollowWord());
                return true;

            case ControllerEdit::apply:
                apply();
                return true;

            case ControllerEdit::editCount:
                break;
        }
        return true;
    }

    bool pressKey (bool returnKey)
    {
        auto& list = sheet().getControlList();
        const auto selected = list.getLastRowSelected();
        const auto& rows = sheet().getRows();
        if (! returnKey && list.isRowSelected (selected) && juce::isPositiveAndBelow (selected, (int) rows.size()) && rows[(size_t) selected].isMapped)
            unmap (rows[(size_t) selected].parameterId);
        list.keyPressed (juce::KeyPress (returnKey ? juce::KeyPress::returnKey : juce::KeyPress::deleteKey));
        return true;
    }

    /** One control change from the open input, then the engine's pump and
        the sheet's refresh, as their timers run them. A learn binds the
        first usable controller it hears, on its channel, over the whole
        range. */
    void sendCc (int channel, int controller, int value)
    {
        Mapping learned;
        learned.parameter = r.engine().getLearnTarget();
        learned.cc = controller;
        learned.channel = channel;

        r.engine().getDeviceInput().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, controller, value));
        r.tick();
        sheet().timerCallback();

        if (learned.isValid())
            map (learned);
    }

    /** A whole number for the CC and channel fields, one with a decimal for
        the range fields, or nothing. */
    void type (std::uint8_t which, std::uint8_t high, std::uint8_t low)
    {
        juce::TextEditor* fields[] = { &sheet().getCcField(), &sheet().getChannelField(), &sheet().getFromField(), &sheet().getToField() };
        const auto index = which % 4;
        const auto tenths = (high * 256 + low) % 1101;
        juce::String text;
        if ((which & 4) == 0)
            text = index == 0 ? juce::String (low) : index == 1 ? juce::String (low % 20)
                                                                : juce::String (tenths / 10) + "." + juce::String (tenths % 10);
        typeOver (*fields[index], text);
    }

    /** Apply maps the selected, mapped control to the numbers in the fields
        (the range kept in toggle mode) when that is a usable mapping. The
        fields hold only numbers or nothing. */
    void apply()
    {
        const auto current = find (sheet().getSelectedControlId());
        const auto toggleMode = sheet().getToggleWord().getToggleState();
        const auto cc = sheet().getCcField().getText(), channel = sheet().getChannelField().getText();
        const auto from = sheet().getFromField().getText(), to = sheet().getToField().getText();

        if (sheet().getApplyWord().isEnabled() && current.has_value() && cc.isNotEmpty() && channel.isNotEmpty()
            && (toggleMode || (from.isNotEmpty() && to.isNotEmpty())))
        {
            Mapping m = *current;
            m.cc = cc.getIntValue();
            m.channel = channel.getIntValue();
            if (! toggleMode)
            {
                m.min = (float) from.getDoubleValue() / 100.0f;
                m.max = (float) to.getDoubleValue() / 100.0f;
            }
            m.highResolution = sheet().getFourteenBitWord().getToggleState();
            m.toggle = toggleMode;
            if (r.engine().isUsable (m))
                map (m);
        }

        click (sheet().getApplyWord());
    }

    Rig& r;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 1;
    std::vector<Mapping> made;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::startJuce();
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    if (data[0] % 4 == velmora::fuzz::controllerEditsMode)
    {
        Edits (rig(), data, size).run();
        return 0;
    }

    const std::string text (reinterpret_cast<const char*> (data) + 1, size - 1);

    if (data[0] % 2 == 1)
    {
        requireSound (MidiLearn::readDefaultText (text));
        return 0;
    }

    auto& r = rig();
    const auto block = stateBlock (r.before + text + r.after);
    r.processor.setStateInformation (block.getData(), (int) block.getSize());
    r.tick();
    const auto read = r.engine().getMappings();
    requireSound (read);

    juce::MemoryBlock saved;
    r.processor.getStateInformation (saved);

    // An input that was refused, or changed nothing, leaves the known state
    // and its mappings: that state loads back to itself, and the processor
    // needs no putting back.
    if (saved == r.known && read == r.knownMappings)
        return 0;

    r.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    r.tick();
    require (r.engine().getMappings() == read, "saved mappings do not load back to themselves");

    // The known state again before the input ends, so that the next one
    // starts from it and libFuzzer sees this input free all it took (it runs
    // an input once more, hunting a leak, when it does not). Most texts
    // changed only the tree: putting the known one back and saving costs a
    // third of a whole load.
    r.putBackKnownTree();
    if (velmora::test::savedState (r.processor) != r.known)
        r.loadKnown();
    return 0;
}
