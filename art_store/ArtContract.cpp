// Reading a set's contract.json into its ArtSet record.

#include "art_store/Store.h"
#include "ui_kit/UntrustedJson.h"

#include <cmath>

namespace tarvel::family::art
{
namespace
{
/** The largest magnitude of any number in a contract: the largest side a
    master may have. Every size, position and count lies far inside it, and
    sums and products of two stay inside int. */
constexpr double largestContractNumber = 16384.0;

/** Only a value that holds a JSON object: JUCE also calls arrays objects. */
juce::DynamicObject* objectOf (const juce::var& value)
{
    return value.getDynamicObject();
}

// Gives a void value both when the key is missing and when the value is not an object, so lookups
// can be chained through absent parents without a check at each level.
juce::var member (const juce::var& value, const char* name)
{
    if (const auto* object = objectOf (value))
        return object->getProperty (name);
    return {};
}

bool isPresent (const juce::var& value)
{
    return ! value.isVoid();
}

juce::String readString (const juce::var& value)
{
    // A void value is tested first so that an absent member reads as an empty string.
    return value.isVoid() ? juce::String() : value.toString();
}

// Gives the array only if it holds at least minimumSize elements, so a caller may index up to that
// size without a further check. Extra elements are ignored.
const juce::Array<juce::var>* arrayOf (const juce::var& value, int minimumSize)
{
    const auto* array = value.getArray();
    return array != nullptr && array->size() >= minimumSize ? array : nullptr;
}

/** Reads a contract's values into a set; broken once any number in it is out
    of range (and then the whole contract is refused). */
struct ContractReader
{
    bool broken = false;

    /** A number read from the contract, noting one that is not finite or lies
        outside largestContractNumber either way. */
    double readNumber (const juce::var& value)
    {
        // A missing member arrives here as a void value and converts to 0.0, so leaving a number
        // out does not make the contract broken.
        const auto number = static_cast<double> (value);
        // The comparison is negated on purpose: NaN fails every comparison, so a plain
        // greater-than test would let it through. Infinity is caught the same way.
        if (! (std::abs (number) <= largestContractNumber))
        {
            // Reading carries on with a harmless zero, and the flag is not lowered again.
            // readContract looks at it once, after the whole contract has been read.
            broken = true;
            return 0.0;
        }
        return number;
    }

    // Cuts the fraction off towards zero, so 3.9 gives 3. readNumber has already limited the
    // range, so the cast cannot overflow.
    int readInt (const juce::var& value)
    {
        return static_cast<int> (readNumber (value));
    }

    float readFloat (const juce::var& value)
    {
        return (float) readNumber (value);
    }

    // Leaves pair as it was when the value is not an array of at least two, so a caller that
    // ignores the result keeps its default.
    bool readFloatPair (const juce::var& value, juce::Point<float>& pair)
    {
        if (const auto* array = arrayOf (value, 2))
        {
            pair = { readFloat ((*array)[0]), readFloat ((*array)[1]) };
            return true;
        }
        return false;
    }

    // Rounds to the nearest whole number where readInt would truncate: [10.6, 4.2] gives (11, 4).
    // Anything that is not a pair gives (0, 0).
    juce::Point<int> readRoundedIntPair (const juce::var& value)
    {
        juce::Point<float> pair;
        if (! readFloatPair (value, pair))
            return {};
        return { juce::roundToInt (pair.x), juce::roundToInt (pair.y) };
    }

    // The four numbers are x, y, width and height in that order. A shorter array, or no array,
    // gives an empty rectangle.
    juce::Rectangle<int> readIntRect (const juce::var& value)
    {
        if (const auto* array = arrayOf (value, 4))
            return { readInt ((*array)[0]), readInt ((*array)[1]), readInt ((*array)[2]), readInt ((*array)[3]) };
        return {};
    }

    juce::Rectangle<float> readFloatRect (const juce::var& value)
    {
        if (const auto* array = arrayOf (value, 4))
            return { readFloat ((*array)[0]), readFloat ((*array)[1]), readFloat ((*array)[2]), readFloat ((*array)[3]) };
        return {};
    }

    // Packs red, green and blue into an opaque ARGB value: [255, 128, 0] gives 0xffff8000. A
    // channel of 300 is merely clamped to 255, while one beyond largestContractNumber breaks the
    // contract. Without three elements the colour keeps its earlier value.
    bool readColour (const juce::var& value, std::uint32_t& colour)
    {
        const auto* array = arrayOf (value, 3);
        if (array == nullptr)
            return false;

        const auto channel = [&] (int i)
        { return (std::uint32_t) juce::jlimit (0, 255, readInt ((*array)[i])); };
        colour = 0xff000000u | channel (0) << 16 | channel (1) << 8 | channel (2);
        return true;
    }

    void readKnob (const juce::var& value, ArtSet& set)
    {
        KnobSpec knob;
        knob.px = readInt (member (value, "px"));
        knob.frames = readInt (member (value, "frames"));
        knob.frame = readFloat (member (value, "frame"));
        knob.body = readString (member (value, "body"));
        knob.cap = readString (member (value, "cap"));
        knob.light = readString (member (value, "light"));
        readFloatPair (member (value, "centre"), knob.centre);

        // A radius that is missing, zero or negative leaves the default of KnobSpec standing.
        if (const auto radius = readFloat (member (value, "radius")); radius > 0.0f)
            knob.radius = radius;

        readColour (member (value, "mean"), knob.mean);

        if (const auto dim = member (value, "dim"); objectOf (dim) != nullptr)
        {
            knob.dimBody = readString (member (dim, "body"));
            knob.dimCap = readString (member (dim, "cap"));
        }

        const auto masters = member (value, "masters");
        // The scales are read by name in the order of Store::scaleNames, and that index also picks
        // the slot in knob.masters. A scale without an entry keeps its default master.
        for (int scale = 0; scale < 2; ++scale)
        {
            const auto grid = member (masters, Store::scaleNames[scale]);
            if (! isPresent (grid))
                continue;

            auto& target = knob.masters[scale];
            target.size = readInt (member (grid, "size"));
            const auto cols = readInt (member (grid, "cols"));
            // Missing, zero and negative column counts all become a single column.
            target.cols = cols < 2 ? 1 : cols;
            const auto cell = readRoundedIntPair (member (grid, "cell"));
            target.cellWidth = cell.x;
            target.cellHeight = cell.y;

            // A point that cannot be read is still added, as (0, 0), so the points after it keep
            // their index.
            if (const auto* points = member (grid, "at").getArray())
                for (const auto& point : *points)
                    target.at.push_back (readRoundedIntPair (point));
        }

        // A knob is stored only with a positive size and frame count. The map is keyed by px, so a
        // later knob of the same size replaces an earlier one.
        if (knob.px > 0 && knob.frames > 0)
            set.knobs[knob.px] = std::move (knob);
    }

    void readRegion (const juce::String& name, const juce::var& value, ArtSet& set)
    {
        ArtRegion region;
        region.type = readString (member (value, "type"));
        region.rect = readIntRect (member (value, "rect"));

        if (const auto* states = member (value, "states").getArray())
            for (const auto& state : *states)
                region.states.add (readString (state));

        if (const auto* lights = member (value, "lights").getArray())
            for (const auto& light : *lights)
                region.lights.push_back ({ readString (member (light, "file")), readIntRect (member (light, "rect")) });

        if (const auto* keys = member (value, "keys").getArray())
            for (const auto& key : *keys)
                region.keys.push_back (readFloatRect (key));

        // A single rectangle under "key" goes after those from "keys", so a region may use either
        // form or both.
        if (const auto key = member (value, "key"); isPresent (key))
            region.keys.push_back (readFloatRect (key));

        if (const auto* seats = member (value, "seats").getArray())
            for (const auto& seat : *seats)
                region.seats.push_back (readFloat (seat));

        region.seatY = readFloat (member (value, "seatY"));
        readFloatPair (member (value, "cap"), region.cap);
        readFloatPair (member (value, "centre"), region.centre);
        region.r = readFloat (member (value, "r"));

        // The region is built from defaults and replaces one of the same name as a whole, with
        // nothing merged from the old one.
        set.regions[name.toStdString()] = std::move (region);
    }

    void read (const juce::var& root, ArtSet& set);
};

} // namespace

void Store::parseContract (ArtSet& set)
{
    // Set before anything is read, so it records that the contract was tried, even if it is absent
    // or refused.
    set.contractParsed = true;

    int size = 0;
    const auto* data = findResource (set, "contract.json", size);
    readContract (set, data, size);
}

// No data, text that does not parse, a root that is not an object and a single number out of range
// all count as refusal. Missing members do not: they read as zero or empty, or keep their default.
void Store::readContract (ArtSet& set, const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return;

    juce::var root;
    if (orvan::ui::parseUntrustedJson (data, (size_t) size, root).failed() || objectOf (root) == nullptr)
        return;

    // A refused contract leaves the set as it was.
    ArtSet read = set;
    // The copy already carries the contractParsed flag raised by parseContract, so moving it back
    // keeps the flag set.
    ContractReader reader;
    reader.read (root, read);
    if (! reader.broken)
        set = std::move (read);
}

void ContractReader::read (const juce::var& root, ArtSet& set)
{
    // The property names under "knobs" are not used: readKnob takes the key from the knob's own
    // px.
    if (auto* knobs = objectOf (member (root, "knobs")))
        for (const auto& property : knobs->getProperties())
            readKnob (property.value, set);

    if (const auto lamp = member (root, "lamp"); isPresent (lamp))
    {
        set.lampPresent = true;
        const auto lampSize = readRoundedIntPair (member (lamp, "size"));
        set.lamp.width = lampSize.x;
        set.lamp.height = lampSize.y;
        // The set may already hold a centre, and readFloatPair leaves its target alone on failure,
        // so the centre is cleared here by hand.
        if (! readFloatPair (member (lamp, "centre"), set.lamp.centre))
            set.lamp.centre = {};
        set.lamp.r = readFloat (member (lamp, "r"));
        set.lamp.body = readString (member (lamp, "body"));
        set.lamp.light = readString (member (lamp, "light"));
    }

    if (const auto headKey = member (root, "headkey"); objectOf (headKey) != nullptr)
    {
        set.headKeyPresent = true;
        const auto keySize = readRoundedIntPair (member (headKey, "size"));
        set.headKey.width = keySize.x;
        set.headKey.height = keySize.y;
        set.headKey.cell = readFloatRect (member (headKey, "cell"));
        set.headKey.edge = readFloat (member (headKey, "edge"));
        if (const auto* ends = arrayOf (member (headKey, "ends"), 2))
        {
            set.headKey.ends[0] = readInt ((*ends)[0]);
            set.headKey.ends[1] = readInt ((*ends)[1]);
        }
        set.headKey.body = readString (member (headKey, "body"));
        set.headKey.hover = readString (member (headKey, "hover"));
    }

    if (const auto header = member (root, "header"); objectOf (header) != nullptr)
    {
        set.headerPresent = true;
        set.header.h = readFloat (member (header, "h"));
        if (const auto* pits = member (header, "pits").getArray())
            for (const auto& pit : *pits)
            {
                // The point is made afresh for each pit, so an unreadable entry adds (0, 0) and
                // not the position of the pit before it.
                juce::Point<float> point;
                readFloatPair (pit, point);
                set.header.pits.push_back (point);
            }
    }

    // Frame size and deck are written whether or not the contract has them, ending as zero and
    // empty when absent. The mean colour below changes only if it can be read.
    const auto frame = readRoundedIntPair (member (root, "frame"));
    set.frameWidth = frame.x;
    set.frameHeight = frame.y;
    set.deck = readString (member (root, "deck"));
    readColour (member (root, "mean"), set.mean);

    if (auto* crops = objectOf (member (root, "crops")))
        for (const auto& property : crops->getProperties())
        {
            auto& crop = set.crops[property.name.toString().toStdString()];
            crop.x2 = readIntRect (member (property.value, "x2"));
            crop.x36 = readIntRect (member (property.value, "x36"));
        }

    if (auto* regions = objectOf (member (root, "regions")))
        for (const auto& property : regions->getProperties())
            readRegion (property.name.toString(), property.value, set);
}
} // namespace tarvel::family::art
