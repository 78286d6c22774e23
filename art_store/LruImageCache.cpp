/*
 * Keeps images in a list from most to least recently used, with a map from key text to list
 * positions. get moves a hit to the front, put adds there and evicts from the back, and total
 * stays the sum of the stored costs.
 */
#include "art_store/LruImageCache.h"

namespace tarvel::family::art
{
std::int64_t LruImageCache::costOf (const juce::Image& image) noexcept
{
    if (! image.isValid())
        return 0;

    const auto bytesPerPixel = image.getFormat() == juce::Image::RGB ? 3 : 4;
    return (std::int64_t) image.getWidth() * image.getHeight() * bytesPerPixel;
}

juce::Image LruImageCache::get (const juce::String& key)
{
    const auto found = index.find (key.toStdString());
    if (found == index.end())
        return {};

    // Splicing relinks the node without invalidating its iterator, so index needs no update.
    entries.splice (entries.begin(), entries, found->second);
    return found->second->image;
}

void LruImageCache::put (const juce::String& key, const juce::Image& image)
{
    auto name = key.toStdString();
    if (index.count (name) != 0)
        return;

    entries.push_front ({ key, image, costOf (image) });
    index.emplace (std::move (name), entries.begin());
    total += entries.front().cost;

    // The size test keeps an image that alone exceeds the budget, since the new entry is at the
    // front.
    while (total > budget && entries.size() > 1)
    {
        auto& last = entries.back();
        total -= last.cost;
        index.erase (last.key.toStdString());
        entries.pop_back();
    }
}

void LruImageCache::remove (const juce::String& key)
{
    const auto found = index.find (key.toStdString());
    if (found == index.end())
        return;

    total -= found->second->cost;
    entries.erase (found->second);
    index.erase (found);
}

void LruImageCache::clear() noexcept
{
    index.clear();
    entries.clear();
    total = 0;
}
} // namespace tarvel::family::art
