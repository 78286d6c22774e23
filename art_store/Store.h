#pragma once

#include "art_store/ArtSet.h"
#include "art_store/LruImageCache.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>

namespace tarvel::family::art
{
/**
    The process's one owner of bitmap art: the registered art sets (embedded
    resources and the contract that describes them), their decoded masters
    and every image made from them, under byte budgets.

    Created on first use and deleted when the application shuts down. Every
    operation may be called on any thread unless it says otherwise; one lock
    guards the shared state and is never held while an image is decoded.
*/
class Store : public juce::DeletedAtShutdown
{
public:
    static constexpr std::int64_t patchBudget = 50331648; // 48 MiB
    static constexpr std::int64_t masterBudget = 134217728; // 128 MiB
    static constexpr std::int64_t nativeCopiesBudget = 100663296; // 96 MiB

    static constexpr const char* familySetName = "family";
    static constexpr const char* productArtSetName = "velmora";
    static constexpr const char* scaleNames[2] { "x2", "x36" };

    /** The store, made on first use; never null. */
    static Store* getInstance();

    /** The store when it exists, without making it. */
    static Store* getInstanceWithoutCreating() noexcept;

    ~Store() override;

    //==============================================================================
    /** Adds a set under a name that has none yet; a table without a lookup is ignored. */
    void registerSet (const juce::String& name, const ArtResourceTable& table);

    /** The set of that name with its contract read, or null. */
    const ArtSet* findSet (const juce::String& name);

    /** The named set when its contract has a knob of exactly px pixels, else
        "family" when that has one, else null. */
    const ArtSet* findSetWithKnob (const juce::String& name, int px);

    //==============================================================================
    /** The bytes of a set's resource by file name, and their size; null and 0 when absent. */
    static const char* findResource (const ArtSet& set, const juce::String& fileName, int& size);

    /** True when the master's ".png" or ".jpg" exists at the scale. */
    static bool hasMaster (const ArtSet& set, const juce::String& stem, int scaleIndex);

    /** True when scale (physical pixels per unit) is above 2.001 and the stem has an "x36" master. */
    static bool useLargeMaster (const ArtSet& set, const juce::String& stem, double scale);

    /** The master's key: set + "|" + stem + "_" + scale name. */
    static juce::String masterKey (const ArtSet& set, const juce::String& stem, int scaleIndex);

    /** The decoded master (a software RGB or ARGB image) or a null image. */
    juce::Image getMaster (const ArtSet& set, const juce::String& stem, int scaleIndex);

    /** Fills a set's contract fields from contract.json bytes; anything that
        is not valid UTF-8 JSON leaves them as they are. */
    static void readContract (ArtSet& set, const char* data, int size);

    /** A software RGB or ARGB image decoded from bytes, or a null image. */
    static juce::Image decodeImage (const void* data, int size);

    /** The crop's rectangle at scale index 0 ("x2") or 1 ("x36"); empty when the set has no such crop. */
    static juce::Rectangle<int> getCropRect (const ArtSet& set, const juce::String& cropName, int scaleIndex);

    /** The image to draw art with in this context: the art itself for the
        software renderer, else a copy in the context's own image type. */
    juce::Image imageForContext (juce::Graphics& g, const juce::Image& image);

    /** Tells the image type a context prefers for temporary images; null for
        none. JUCE cannot tell it on this platform, so without a hook every
        context draws art as it is; a test may stand in a renderer here. */
    static std::function<const juce::ImageType*(juce::Graphics&)> preferredImageTypeHook;

    //==============================================================================
    /** Empties the caches; the trim of the last user calls it. Message thread. */
    void clearCaches();

    /** The sRGB decoding curve and its 14-bit inverse. */
    const std::array<float, 256>& getSrgbToLinear() const noexcept { return srgbToLinear; }
    const std::array<std::uint8_t, 16384>& getLinearToSrgb() const noexcept { return linearToSrgb; }

    // What the store holds, for its users' diagnostics and the tests.
    std::int64_t getMasterCacheBytes();
    std::int64_t getPatchCacheBytes();
    std::int64_t getNativeCopiesBytes();
    size_t getNativeCopiesCount();
    bool isMasterCached (const juce::String& key);
    int getDecodeCount() const noexcept { return decodeCount.load(); }

    LruImageCache& getPatchCacheLocked() noexcept { return patchCache; }
    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    Store();

    struct Flight
    {
        juce::WaitableEvent done { true };
        juce::Image result;
    };

    struct NativeCopy
    {
        juce::Image source, copy;
        int typeId = 0;
        std::int64_t cost = 0;
    };

    void parseContract (ArtSet& set);
    const ArtSet* findSetLocked (const juce::String& name);

    std::map<std::string, ArtSet> sets;
    std::array<float, 256> srgbToLinear {};
    std::array<std::uint8_t, 16384> linearToSrgb {};
    LruImageCache patchCache { patchBudget };
    LruImageCache masterCache { masterBudget };
    std::list<NativeCopy> nativeCopies;
    std::int64_t nativeCopiesTotal = 0;
    std::set<std::string> failedDecodes;
    std::map<std::string, std::shared_ptr<Flight>> flights;
    bool shuttingDown = false;
    juce::CriticalSection lock;
    std::atomic<int> decodeCount { 0 };

    static std::atomic<Store*> instance;

    JUCE_DECLARE_NON_COPYABLE (Store)
};

/** While one lives on a thread, fetching a missing master on the message
    thread decodes nothing: the first missing master's key is kept instead. */
class ArtProbeScope
{
public:
    ArtProbeScope();
    ~ArtProbeScope();

    /** The first missing master's key; empty when nothing was missing. */
    const juce::String& getMissingKey() const noexcept { return missing; }

    ArtProbeScope (const ArtProbeScope&) = delete;
    ArtProbeScope& operator= (const ArtProbeScope&) = delete;

private:
    juce::String missing;
    juce::String* previous = nullptr;
};

/** True when an image just assembled on this thread lacked a master. */
bool artMasterWasMissing() noexcept;

/** Draws an art image made for scale physical pixels per unit, its pixel
    (u, v) landing at ((u + x) / scale, (v + y) / scale). */
void drawArtImage (juce::Graphics& g, const juce::Image& image, float scale, float x, float y);

/** The physical pixels per unit art for a component (or the main display) is made at; at least 1. */
float getArtDisplayScale (const juce::Component* component);
} // namespace tarvel::family::art
