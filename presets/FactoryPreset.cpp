/*
 * Holds the built-in presets as a fixed table of names, each with a list of parameter ids and
 * values. The table is built on the first request and shared by every later one. A preset lists
 * just the parameters it has a value for, and the values are in plain units such as 5000 or -30,
 * not normalised to 0..1.
 */
#include "presets/FactoryPreset.h"

#include "engine/ParameterIds.h"

namespace tarvel::presets
{
namespace
{
using velmora::bandParameterId;

// Bands are numbered from 1 here, as the presets were designed.
juce::String band (int number, const char* field)
{
    // Parameter ids count bands from 0, so band 5 of a preset asks for index 4.
    return bandParameterId (number - 1, field);
}

// Turns bands 1 to 4 off and shapes 5 and 6, which have no "on" entry of their own. The crossover
// ids belong to no single band, so they are written out directly.
FactoryPreset makeVocalDeEss()
{
    return { "Vocal De-Ess",
             { { band (1, "on"), 0.0f },
               { band (2, "on"), 0.0f },
               { band (3, "on"), 0.0f },
               { band (4, "on"), 0.0f },
               { band (5, "thresh"), -30.0f },
               { band (5, "ratio"), 6.0f },
               { band (5, "attack"), 0.5f },
               { band (5, "release"), 60.0f },
               { band (5, "detHpfHz"), 200.0f },
               { band (6, "thresh"), -28.0f },
               { band (6, "ratio"), 8.0f },
               { band (6, "attack"), 0.3f },
               { band (6, "release"), 50.0f },
               { band (6, "detHpfHz"), 200.0f },
               { "xover4", 5000.0f },
               { "xover5", 9000.0f } } };
}

// Band 2 has no attack entry, so the list says nothing about it, unlike band 1.
FactoryPreset makeBassTightener()
{
    return { "Bass Tightener",
             { { "xover1", 100.0f },
               { "xover2", 300.0f },
               { band (1, "thresh"), -26.0f },
               { band (1, "ratio"), 5.0f },
               { band (1, "attack"), 15.0f },
               { band (1, "release"), 180.0f },
               { band (1, "makeup"), 2.0f },
               { band (1, "detHpfHz"), 30.0f },
               { band (2, "thresh"), -22.0f },
               { band (2, "ratio"), 3.5f },
               { band (2, "release"), 150.0f } } };
}

FactoryPreset makeMasteringGentle()
{
    FactoryPreset preset { "Mastering Gentle", {} };

    const std::pair<const char*, float> groups[] = {
        { "thresh", -22.0f }, { "ratio", 2.0f }, { "knee", 8.0f }, { "attack", 30.0f }, { "release", 250.0f }, { "detector", 0.0f }
    };

    // Goes field by field, then band by band, giving 6 times numBands entries: the thresholds of
    // all bands come first, then the ratios. The band count comes from the engine, so this preset
    // follows a change to it.
    for (const auto& [field, value] : groups)
        for (int number = 1; number <= velmora::numBands; ++number)
            preset.values.emplace_back (band (number, field), value);

    return preset;
}

FactoryPreset makePresenceControl()
{
    return { "Presence Control",
             { { band (4, "thresh"), -26.0f },
               { band (4, "ratio"), 3.0f },
               { band (4, "attack"), 5.0f },
               { band (4, "release"), 120.0f },
               { band (5, "thresh"), -24.0f },
               { band (5, "ratio"), 3.0f },
               { band (5, "attack"), 5.0f },
               { band (5, "release"), 120.0f } } };
}

FactoryPreset makePumpyMulti()
{
    return { "Pumpy Multi",
             { { band (1, "thresh"), -28.0f },
               { band (1, "ratio"), 8.0f },
               { band (1, "attack"), 8.0f },
               { band (1, "release"), 90.0f },
               { band (1, "makeup"), 3.0f },
               { band (2, "thresh"), -24.0f },
               { band (2, "ratio"), 6.0f },
               { band (2, "release"), 110.0f },
               { "harmOut", 0.25f } } };
}

std::vector<FactoryPreset> buildTable()
{
    std::vector<FactoryPreset> table;
    // Matches the six entries below; a further preset would still fit, at the cost of a
    // reallocation.
    table.reserve (6);
    // An empty list: this preset names no parameter at all.
    table.push_back ({ "Default", {} });
    table.push_back (makeVocalDeEss());
    table.push_back (makeBassTightener());
    table.push_back (makeMasteringGentle());
    table.push_back (makePresenceControl());
    table.push_back (makePumpyMulti());
    return table;
}
} // namespace

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // Initialised once, even when several threads make the first call together. The table is const
    // and never rebuilt, so references and positions in it stay valid until the program's statics
    // are destroyed.
    static const std::vector<FactoryPreset> table = buildTable();
    return table;
}
} // namespace tarvel::presets
