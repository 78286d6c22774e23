/*
 * Keeps the process's art sets, decodes their masters on demand and caches the results under one
 * lock. On the message thread getMaster looks in the master cache, then either notes the key for a
 * probe or goes to decodeShared, which lets one thread decode a key while others wait for its
 * result; worker threads branch off to getMasterOnWorker. drawArtImage asks imageForContext for a
 * form of the image that suits the renderer and then places it. Thread-local slots carry the probe
 * and the missing-master flag, so one thread's probe does not affect another's fetches.
 */
#include "art_store/Store.h"

#include "art_store/ArtThreadState.h"
#include "art_store/ArtUsers.h"
#include "art_store/JpegDecoder.h"
#include "art_store/PngDecoder.h"

#include <FamilyArtResources.h>

#include <cmath>

namespace tarvel::family::art
{
namespace
{
thread_local juce::String* artProbeSlot = nullptr;
thread_local bool artMasterMissing = false;
thread_local int decodesOnThisThread = 0;
thread_local detail::ArtJobContext* currentArtJob = nullptr;

// Without a message manager each thread counts as the message thread, so masters can be decoded
// directly in a process that has no message loop.
bool isMessageThreadOrNone()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

ArtResourceTable familyTable()
{
    return { FamilyArtResources::namedResourceList, FamilyArtResources::originalFilenames, FamilyArtResources::namedResourceListSize, FamilyArtResources::getNamedResource };
}

// Looks the store up without creating it, so a trim never brings a store into being just to empty
// it.
void trimHook()
{
    if (auto* store = Store::getInstanceWithoutCreating())
        store->clearCaches();
}
} // namespace

std::atomic<Store*> Store::instance { nullptr };
std::function<const juce::ImageType*(juce::Graphics&)> Store::preferredImageTypeHook;

juce::String appearanceKey (const KnobAppearance& appearance)
{
    // Rounding makes near-equal tints share a key: 0.35 and 0.3504 both give "350".
    const auto thousandths = [] (float value)
    { return juce::String (juce::roundToInt (value * 1000.0f)); };

    return "|" + juce::String::toHexString ((juce::int64) appearance.colour) + ":" + thousandths (appearance.intensity) + ":"
           + thousandths (appearance.whiteness) + ":" + thousandths (appearance.keep);
}

//==============================================================================
Store* Store::getInstance()
{
    if (auto* existing = instance.load())
        return existing;

    static juce::CriticalSection creationLock;
    const juce::ScopedLock sl (creationLock);

    // Another thread may have made the store while this one waited for the lock, so the pointer is
    // checked again.
    if (auto* existing = instance.load())
        return existing;

    std::unique_ptr<Store> made (new Store());
    // The family set is registered before the pointer is published, because a thread taking the
    // unlocked path above may use the store at once.
    made->registerSet (familySetName, familyTable());
    auto* store = made.release();
    instance.store (store);
    setArtTrimHook (trimHook);
    return store;
}

Store* Store::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

Store::Store()
{
    for (int i = 0; i < 256; ++i)
    {
        // Entry 10 is 10 / 255 = 0.0392, still on the straight part of the curve, and gives about
        // 0.00304.
        const auto c = (double) i / 255.0;
        srgbToLinear[(size_t) i] = (float) (c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4));
    }

    for (int j = 0; j < 16384; ++j)
    {
        // The inverse is sampled at 16384 even steps of linear light. The 0.00304 of sRGB value 10
        // falls nearest index 50, which gives 10 back.
        const auto c = (double) j / 16383.0;
        const auto v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow (c, 1.0 / 2.4) - 0.055;
        linearToSrgb[(size_t) j] = (std::uint8_t) juce::roundToInt (255.0 * v);
    }
}

Store::~Store()
{
    {
        // The lock is released at the end of this block, before the wait for the pool, because a
        // running job may need it to finish.
        const juce::ScopedLock sl (lock);
        shuttingDown = true;
        for (const auto& deferred : deferredJobs)
            queuedKeys.erase (deferred.key.toStdString());
        deferredJobs.clear();
    }

    // Queued pool jobs are deleted without running; running ones finish.
    if (pool != nullptr)
    {
        // Waits up to 30 seconds, without asking the running jobs to stop.
        pool->removeAllJobs (false, 30000);
        pool.reset();
    }

    drainTimer.stopTimer();
    setArtTrimHook (nullptr);
    instance.store (nullptr);
}

//==============================================================================
void Store::registerSet (const juce::String& name, const ArtResourceTable& table)
{
    if (table.getNamedResource == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    auto& set = sets[name.toStdString()];

    // The first table registered under a name stays; a second registration changes nothing, so
    // sets already handed out keep their resources.
    if (set.table.getNamedResource != nullptr)
        return;

    set.name = name;
    set.table = table;
    set.contractParsed = false;
}

// The caller must hold the lock, since the first lookup of a set may parse its contract and so
// change it. std::map does not move its elements when others are added, so the returned pointer
// outlasts later registrations.
const ArtSet* Store::findSetLocked (const juce::String& name)
{
    const auto found = sets.find (name.toStdString());
    if (found == sets.end() || found->second.table.getNamedResource == nullptr)
        return nullptr;

    if (! found->second.contractParsed)
        parseContract (found->second);

    return &found->second;
}

const ArtSet* Store::findSet (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    return findSetLocked (name);
}

const ArtSet* Store::findSetWithKnob (const juce::String& name, int px)
{
    const juce::ScopedLock sl (lock);

    for (const auto& candidate : { name, juce::String (familySetName) })
        if (const auto* set = findSetLocked (candidate); set != nullptr && set->knobs.count (px) != 0)
            return set;

    return nullptr;
}

//==============================================================================
const char* Store::findResource (const ArtSet& set, const juce::String& fileName, int& size)
{
    size = 0;
    const auto& table = set.table;
    if (table.fileNames == nullptr || table.resourceNames == nullptr || table.getNamedResource == nullptr)
        return nullptr;

    // fileNames and resourceNames run in parallel: the index of the matching file name picks the
    // resource name for the lookup. The comparison is case-sensitive.
    for (int i = 0; i < table.count; ++i)
        if (fileName == table.fileNames[i])
            return table.getNamedResource (table.resourceNames[i], size);

    return nullptr;
}

// Masking the index with 1 keeps it inside the two scale names.
bool Store::hasMaster (const ArtSet& set, const juce::String& stem, int scaleIndex)
{
    int size = 0;
    const auto base = stem + "_" + scaleNames[scaleIndex & 1];
    return findResource (set, base + ".png", size) != nullptr || findResource (set, base + ".jpg", size) != nullptr;
}

bool Store::useLargeMaster (const ArtSet& set, const juce::String& stem, double scale)
{
    // The margin above 2 keeps a scale that is 2 but for rounding error on the "x2" master: 2.0005
    // stays there, 2.25 goes to "x36" if the set has it.
    return scale > 2.001 && hasMaster (set, stem, 1);
}

juce::String Store::masterKey (const ArtSet& set, const juce::String& stem, int scaleIndex)
{
    return set.name + "|" + stem + "_" + scaleNames[scaleIndex & 1];
}

juce::Rectangle<int> Store::getCropRect (const ArtSet& set, const juce::String& cropName, int scaleIndex)
{
    const auto found = set.crops.find (cropName.toStdString());
    if (found == set.crops.end())
        return {};

    return scaleIndex == 1 ? found->second.x36 : found->second.x2;
}

juce::Image Store::decodeImage (const void* data, int size)
{
    // The budget passed to the decoders is for a single picture: at four bytes per pixel,
    // 134217728 bytes allow 8192 x 4096 in decodePng.
    if (data == nullptr || size <= 4)
        return {};

    // Only PNG and JPEG are masters, each through a decoder whose errors
    // return: JUCE's loaders end the process on damaged PNG, JPEG and GIF.
    auto image = looksLikePng (data, (size_t) size)    ? decodePng (data, (size_t) size, masterBudget)
                 : looksLikeJpeg (data, (size_t) size) ? decodeJpeg (data, (size_t) size, masterBudget)
                                                       : juce::Image();
    if (! image.isValid())
        return {};

    // convert hands back the same image when it is already a software one, so a decodePng result
    // is not copied here.
    image = juce::SoftwareImageType().convert (image);

    // Other formats, such as a single-channel image, become ARGB, which leaves callers just two
    // pixel layouts to handle.
    if (image.getFormat() != juce::Image::RGB && image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);

    return image;
}

juce::Image Store::getMaster (const ArtSet& set, const juce::String& stem, int scaleIndex)
{
    scaleIndex &= 1;
    const auto base = stem + "_" + scaleNames[scaleIndex];
    int size = 0;
    // A ".png" wins over a ".jpg" of the same stem. Both share one cache key, as masterKey leaves
    // the extension out.
    const char* data = findResource (set, base + ".png", size);
    if (data == nullptr)
        data = findResource (set, base + ".jpg", size);
    if (data == nullptr)
        return {};

    const auto key = masterKey (set, stem, scaleIndex);

    if (! isMessageThreadOrNone())
        return getMasterOnWorker (key, data, size);

    {
        const juce::ScopedLock sl (lock);
        // The cache is asked before the probe, so a master already decoded is never reported as
        // missing.
        if (auto cached = masterCache.get (key); cached.isValid())
            return cached;

        if (artProbeSlot != nullptr)
        {
            // Only the first missing key is kept; later ones in the same probe leave it alone.
            if (artProbeSlot->isEmpty())
                *artProbeSlot = key;
            return {};
        }
    }

    // Called after the lock is released. The lock is re-entrant, so holding it here would go
    // unnoticed but would block other threads for the whole decode.
    return decodeShared (key, data, size);
}

// The first thread to ask for a key creates its Flight and decodes; threads arriving meanwhile
// find that Flight and share its result. Landing fills the cache and removes the Flight under one
// hold of the lock, so a thread that finds neither can start a decode without repeating a
// successful one still in the cache.
juce::Image Store::decodeShared (const juce::String& key, const char* data, int size)
{
    std::shared_ptr<Flight> flight;
    bool decoder = false;
    {
        const juce::ScopedLock sl (lock);
        if (auto cached = masterCache.get (key); cached.isValid())
            return cached;

        auto& entry = flights[key.toStdString()];
        if (entry == nullptr)
        {
            entry = std::make_shared<Flight>();
            decoder = true;
        }
        flight = entry;
    }

    if (! decoder)
    {
        // The wait must happen outside the lock, which the decoding thread needs in order to land.
        // The local shared_ptr keeps the result alive after the flight has left the map.
        flight->done.wait (-1);
        return flight->result;
    }

    // The flight lands on every way out, a decoder that throws included:
    // otherwise the next fetch of the key would wait for it for ever.
    struct Landing
    {
        Store& store;
        const juce::String& key;
        Flight& flight;
        juce::Image image;

        ~Landing()
        {
            {
                const juce::ScopedLock sl (store.lock);
                // A null image is not cached: current waiters receive it, and the next fetch tries
                // the decode again.
                if (image.isValid())
                    store.masterCache.put (key, image);
                flight.result = image;
                store.flights.erase (key.toStdString());
            }
            // Signalled after the result is stored. The event is manual-reset, so it releases all
            // waiters, including one that starts waiting after the signal.
            flight.done.signal();
        }
    } landing { *this, key, *flight, {} };

    ++decodeCount;
    ++decodesOnThisThread;

    // A master too large to allocate is one that does not decode.
    try
    {
        landing.image = decodeHook ? decodeHook (data, size) : decodeImage (data, size);
    }
    catch (const std::exception&)
    {
        landing.image = {};
    }

    return landing.image;
}

//==============================================================================
juce::Image Store::imageForContext (juce::Graphics& g, const juce::Image& image)
{
    if (! image.isValid())
        return {};

    // A hook, when set, decides alone. Without one, preferred stays null and both remaining paths
    // return the image unchanged.
    const juce::ImageType* preferred = nullptr;
    if (preferredImageTypeHook)
        preferred = preferredImageTypeHook (g);
    else if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr)
        return image;

    if (preferred == nullptr || preferred->getTypeID() == juce::SoftwareImageType().getTypeID())
        return image;

    const juce::ScopedLock sl (lock);
    const auto typeId = preferred->getTypeID();

    // Entries match on the address of the pixel data. Each entry holds its source image, so that
    // memory cannot be freed and its address reused by a different picture while the entry exists.
    for (auto it = nativeCopies.begin(); it != nativeCopies.end(); ++it)
    {
        if (it->source.getPixelData() == image.getPixelData() && it->typeId == typeId)
        {
            // The list runs from most to least recently used. splice moves the node to the front
            // without copying it.
            nativeCopies.splice (nativeCopies.begin(), nativeCopies, it);
            return nativeCopies.front().copy;
        }
    }

    auto copy = preferred->convert (image);
    // A 1000 x 500 image costs 2000000 bytes, so 50 such copies fit the budget and a 51st pushes
    // out the oldest.
    const auto cost = (std::int64_t) image.getWidth() * image.getHeight() * 4;
    nativeCopies.push_front ({ image, copy, typeId, cost });
    nativeCopiesTotal += cost;

    // The newest entry always stays, even when it alone is larger than the budget.
    while (nativeCopiesTotal > nativeCopiesBudget && nativeCopies.size() >= 2)
    {
        nativeCopiesTotal -= nativeCopies.back().cost;
        nativeCopies.pop_back();
    }

    return copy;
}

//==============================================================================
void Store::clearCaches()
{
    const juce::ScopedLock sl (lock);
    patchCache.clear();
    masterCache.clear();
    nativeCopies.clear();
    // The total has to be reset along with the list; a stale sum would make imageForContext evict
    // copies too early.
    nativeCopiesTotal = 0;

    // Background work not started yet is for art nobody shows any more.
    for (const auto& deferred : deferredJobs)
        queuedKeys.erase (deferred.key.toStdString());
    deferredJobs.clear();

    // Jobs running or parked go on and fill the caches again as they finish.
    trimWhenJobsEnd = ! queuedKeys.empty();
}

std::int64_t Store::getMasterCacheBytes()
{
    const juce::ScopedLock sl (lock);
    return masterCache.getTotalBytes();
}

std::int64_t Store::getPatchCacheBytes()
{
    const juce::ScopedLock sl (lock);
    return patchCache.getTotalBytes();
}

std::int64_t Store::getNativeCopiesBytes()
{
    const juce::ScopedLock sl (lock);
    return nativeCopiesTotal;
}

size_t Store::getNativeCopiesCount()
{
    const juce::ScopedLock sl (lock);
    return nativeCopies.size();
}

bool Store::isMasterCached (const juce::String& key)
{
    const juce::ScopedLock sl (lock);
    return masterCache.contains (key);
}

//==============================================================================
ArtProbeScope::ArtProbeScope()
    : previous (artProbeSlot)
{
    // The slot points into this object, so a scope must end on the thread that made it, inner
    // scopes before outer ones. A key noted in an inner scope does not reach the outer one.
    artProbeSlot = &missing;
}

ArtProbeScope::~ArtProbeScope()
{
    artProbeSlot = previous;
}

bool artMasterWasMissing() noexcept
{
    // Covers both ways of noticing a gap: a probe that recorded a key, or the thread's flag, which
    // is set through detail::masterMissingFlag.
    return (artProbeSlot != nullptr && artProbeSlot->isNotEmpty()) || artMasterMissing;
}

bool canFetchMastersNow() noexcept
{
    return isMessageThreadOrNone() && artProbeSlot == nullptr;
}

int getDecodesOnThisThread() noexcept
{
    return decodesOnThisThread;
}

namespace detail
{
// This and the two accessors below return references to the calling thread's own variables, so a
// reference must not be handed to another thread.
ArtJobContext*& currentJob() noexcept
{
    return currentArtJob;
}

bool& masterMissingFlag() noexcept
{
    return artMasterMissing;
}

juce::String*& probeSlot() noexcept
{
    return artProbeSlot;
}
} // namespace detail

void drawArtImage (juce::Graphics& g, const juce::Image& image, float scale, float x, float y)
{
    if (! image.isValid())
        return;

    auto& context = g.getInternalContext();
    const auto physical = context.getPhysicalPixelScaleFactor();
    auto* store = Store::getInstance();
    const auto drawn = store->imageForContext (g, image);
    if (! drawn.isValid())
        return;

    const auto largest = (float) juce::jmax (image.getWidth(), image.getHeight());
    const auto isSoftware = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) != nullptr;

    // True when the difference in scale shifts the image's far edge by less than a hundredth of a
    // pixel. At scale 2 and 400 pixels the limit is 0.02: a physical scale of 2.00004 gives 0.016
    // and passes, 2.0001 gives 0.04 and does not.
    if (isSoftware && scale > 0.0f && 0.01f * scale > std::abs (physical - scale) * largest)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // Cancels the context's scale, so one art pixel covers about one physical pixel and x and
        // y count physical pixels. Low-quality resampling is then enough, and the saved state
        // restores the old setting.
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.drawImageTransformed (drawn, juce::AffineTransform::translation (x, y));
        return;
    }

    // The general path does scaling and offset in one transform: at scale 2 with x = 3, art pixel
    // 5 lands at 5 / 2 + 3 / 2 = 4 units.
    g.drawImageTransformed (drawn, juce::AffineTransform (1.0f / scale, 0.0f, x / scale, 0.0f, 1.0f / scale, y / scale));
}

float getArtDisplayScale (const juce::Component* component)
{
    auto b = 1.0f;
    if (component != nullptr)
        b = juce::Component::getApproximateScaleFactorForComponent (component) * juce::Desktop::getInstance().getGlobalScaleFactor();

    auto c = 1.0f;
    // A component not yet in a window has no peer, so the primary display's scale stands in for
    // it.
    if (component != nullptr && component->getPeer() != nullptr)
        c = (float) component->getPeer()->getPlatformScaleFactor();
    else if (const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        c = (float) main->scale;

    // A display scale of 2 with a component scale of 0.75 gives 1.5; 1 with 0.5 would give 0.5 and
    // is raised to 1.
    return juce::jmax (c * b, 1.0f);
}
} // namespace tarvel::family::art
