#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvel::family::art
{
/** The descriptor of one embedded set, in the form JUCE's resource generator
    writes it: resource names, file names, their count and the lookup. */
struct ArtResourceTable
{
    const char* const* resourceNames = nullptr;
    const char* const* fileNames = nullptr;
    int count = 0;
    const char* (*getNamedResource) (const char* resourceName, int& size) = nullptr;
};

/** One scale's grid of a knob's sheets. */
struct MasterGrid
{
    int size = 0; ///< side of the body master in pixels
    int cellWidth = 0, cellHeight = 0; ///< one frame cell of the cap and light sheets
    int cols = 1; ///< cells per row, never below 1
    std::vector<juce::Point<int>> at; ///< one point per frame
};

struct KnobSpec
{
    int px = 0;
    int frames = 0;
    float frame = 0.0f;
    juce::String body, cap, light;
    MasterGrid masters[2];
    juce::Point<float> centre { 0.5f, 0.5f };
    float radius = 1.0f / 3.0f;
    std::uint32_t mean = 0xff181a1e;
    juce::String dimBody, dimCap;
};

struct RegionLight
{
    juce::String file;
    juce::Rectangle<int> rect;
};

struct ArtRegion
{
    juce::String type;
    juce::Rectangle<int> rect;
    juce::StringArray states;
    std::vector<RegionLight> lights;
    std::vector<juce::Rectangle<float>> keys;
    std::vector<float> seats;
    float seatY = 0.0f;
    juce::Point<float> cap, centre;
    float r = 0.0f;
};

/** A crop of the set's full picture: the piece at "x2" and at "x36". */
struct ArtCrop
{
    juce::Rectangle<int> x2, x36;
};

struct LampSpec
{
    int width = 0, height = 0;
    juce::Point<float> centre;
    float r = 3.6f;
    juce::String body, light;
};

struct HeadKeySpec
{
    int width = 0, height = 0;
    juce::Rectangle<float> cell;
    float edge = 1.1f;
    int ends[2] { 16, 16 };
    juce::String body, hover;
};

struct HeaderSpec
{
    float h = 48.0f;
    std::vector<juce::Point<float>> pits;
};

/** A registered art set: its resources and what its contract says of them. */
struct ArtSet
{
    juce::String name;
    ArtResourceTable table;
    bool contractParsed = false;
    bool lampPresent = false, headerPresent = false, headKeyPresent = false;
    HeaderSpec header;
    HeadKeySpec headKey;
    std::map<int, KnobSpec> knobs;
    std::map<std::string, ArtRegion> regions;
    std::map<std::string, ArtCrop> crops;
    LampSpec lamp;
    int frameWidth = 0, frameHeight = 0;
    juce::String deck;
    std::uint32_t mean = 0;
};

/** The tint of a knob light or of a patch layer. */
struct KnobAppearance
{
    std::uint32_t colour = 0;
    float intensity = 0.0f;
    float whiteness = 0.0f;
    float keep = 0.0f;
};

/** A light mask of the set (a crop stem) added in a tint. */
struct PatchLayer
{
    juce::String stem;
    KnobAppearance tint;
};

/** A rounded rectangle of the set's frame, brightened or darkened in linear light. */
struct PatchLift
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float radius = 0.0f;
    float gain = 1.0f; ///< brightness factor; 1 changes nothing
    float feather = 0.0f; ///< edge softness; 0 or less is one master pixel
};

/** A piece of a set's full picture at the size the whole picture has on screen. */
struct PatchRequest
{
    juce::String setName;
    juce::String cropName;
    std::vector<PatchLayer> layers;
    std::vector<PatchLift> lifts;
    int width = 0, height = 0; ///< the whole frame in target pixels
};

/** A rendered patch and where it goes in the target-size frame. */
struct PatchImage
{
    juce::Image image;
    int x = 0, y = 0, width = 0, height = 0;
};

/** "|" + colour in lowercase hex + ":" + intensity, whiteness and keep in thousandths. */
juce::String appearanceKey (const KnobAppearance& appearance);
} // namespace tarvel::family::art
