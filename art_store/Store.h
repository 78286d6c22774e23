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
#include <vector>

namespace tarvel::family::art
{
class Store;

/** Work for the store's pool: runs once per attempt on a worker. */
using ArtJob = std::function<void (Store&)>;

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
    /** Queues a job under a key, unless that key is queued, running or
        parked already; background jobs wait for a quiet moment. */
    void submit (const juce::String& key, ArtJob job, bool background);

    /** Queues the composition of one knob frame ahead of painting. */
    void prepareKnob (const juce::String& setName, int px, int frame, const KnobAppearance& appearance, int target);

    /** Fetches (on the message thread: decodes) the masters one knob at one size needs. */
    void requestKnobMasters (const juce::String& setName, int px, int target, bool dim);

    /** One knob frame at a target size and tint, from the patch cache or
        composed now; null when the knob, its grid or a master is missing. */
    juce::Image getKnobFrame (const juce::String& setName, int px, int frameIndex, const KnobAppearance& appearance, int target, bool dim);

    /** A patch of a set's picture, from the patch cache or rendered now; an
        empty result when there is nothing to draw or a master is missing. */
    PatchImage getPatch (const PatchRequest& request);

    /** The message thread's form of getPatch for a component: on screen it
        never decodes; a missing master queues a job and the repaint, sets
        the flag and gives an empty result. */
    PatchImage getPatchOrQueue (juce::Component* component, juce::Rectangle<int> repaintArea, const PatchRequest& request, bool* queued);

    /** Queues the product set's deck and the decoding of its crop masters
        for a whole picture of width x height target pixels. */
    void prepareDeckAndCrops (int width, int height);

    /** The cache key of a patch request. */
    static juce::String patchKey (const PatchRequest& request);

    /** Repaints a component (an empty area: all of it) once the next job finishes. Message thread. */
    void addPendingRepaint (juce::Component* component, juce::Rectangle<int> area);

    /** One pass of message-thread decoding and job release. Message thread only. */
    void drain();

    /** Makes sure a drain pass comes soon. Any thread. */
    void triggerDrain();

    /** The millisecond clock of the drain's budgets (the high-resolution
        counter when empty) and the decoder it uses (decodeImage when empty):
        a test may stand in for both. */
    std::function<double()> drainClock;
    std::function<juce::Image (const void*, int)> decodeHook;

    // The job queues, for their users' diagnostics and the tests.
    size_t getQueuedKeyCount();
    size_t getWaitingJobCount();
    size_t getDeferredJobCount();
    std::vector<juce::String> getDecodeRequestKeys();
    int getPendingForeground();
    int getDrainTimerInterval() const { return drainTimer.isTimerRunning() ? drainTimer.getTimerInterval() : 0; }
    size_t getPendingRepaintCount() const noexcept { return pendingRepaints.size(); }
    /** The area a component will be repainted with; false when none is pending. */
    bool getPendingRepaint (const juce::Component* component, juce::Rectangle<int>& area) const;

    //==============================================================================
    /** Empties the caches; the trim of the last user calls it, and calls it
        again once the jobs it found unfinished have all ended. Message thread. */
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

    struct DecodeRequest
    {
        juce::String key;
        const char* data = nullptr;
        int size = 0;
        bool background = false;
    };

    struct DeferredJob
    {
        juce::String key;
        ArtJob job;
    };

    struct WaitingJob
    {
        juce::String key;
        ArtJob job;
        int attempts = 0;
        bool background = false;
        std::vector<juce::String> missing;
    };

    struct PendingRepaint
    {
        juce::WeakReference<juce::Component> component;
        juce::Rectangle<int> area;
    };

    struct DrainTimer : juce::Timer
    {
        explicit DrainTimer (Store& s)
            : store (s) {}
        void timerCallback() override { store.drain(); }
        Store& store;
    };

    class PoolJob;

    void parseContract (ArtSet& set);
    const ArtSet* findSetLocked (const juce::String& name);
    juce::Image decodeShared (const juce::String& key, const char* data, int size);
    juce::Image getMasterOnWorker (const juce::String& key, const char* data, int size);
    void runOnPool (const juce::String& key, ArtJob job, int attempts, bool background);
    void finishJob (const juce::String& key, bool background);
    void finishRun (const juce::String& key, ArtJob job, int attempts, bool background, bool missed, std::vector<juce::String> missing);
    double nowMs() const;
    void flushPendingRepaints();
    static void handleDrainMessage();

    std::map<std::string, ArtSet> sets;
    std::array<float, 256> srgbToLinear {};
    std::array<std::uint8_t, 16384> linearToSrgb {};
    LruImageCache patchCache { patchBudget };
    LruImageCache masterCache { masterBudget };
    std::list<NativeCopy> nativeCopies;
    std::int64_t nativeCopiesTotal = 0;
    std::vector<DecodeRequest> decodeRequests;
    std::vector<WaitingJob> waitingJobs;
    std::vector<DeferredJob> deferredJobs;
    int pendingForeground = 0;
    double lastForegroundMs = 0.0;
    std::set<std::string> failedDecodes;
    std::map<std::string, std::shared_ptr<Flight>> flights;
    std::set<std::string> queuedKeys;
    bool shuttingDown = false;
    bool trimWhenJobsEnd = false; // a trim found jobs unfinished
    std::vector<PendingRepaint> pendingRepaints;
    juce::CriticalSection lock;
    DrainTimer drainTimer { *this };
    std::atomic<bool> drainPosted { false };
    std::unique_ptr<juce::ThreadPool> pool;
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

/** True on the message thread (or without a message manager) outside a probe:
    masters may be decoded here and now. */
bool canFetchMastersNow() noexcept;

/** How many masters this thread has decoded, for checks that workers never do. */
int getDecodesOnThisThread() noexcept;

/** Draws an art image made for scale physical pixels per unit, its pixel
    (u, v) landing at ((u + x) / scale, (v + y) / scale). */
void drawArtImage (juce::Graphics& g, const juce::Image& image, float scale, float x, float y);

/** The physical pixels per unit art for a component (or the main display) is made at; at least 1. */
float getArtDisplayScale (const juce::Component* component);
} // namespace tarvel::family::art
