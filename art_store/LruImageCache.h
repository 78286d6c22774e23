#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace tarvel::family::art
{
/**
    A least-recently-used map from text keys to images, bounded by the bytes
    the images occupy. It has no lock of its own: its owner serialises every
    call.
*/
class LruImageCache
{
public:
    explicit LruImageCache (std::int64_t budgetBytes) noexcept
        : budget (budgetBytes) {}

    /** The bytes an image occupies here: 3 per pixel for RGB, else 4; 0 for a null image. */
    static std::int64_t costOf (const juce::Image& image) noexcept;

    /** The image under key (a reference to the same pixels), now the most
        recently used; a null image when the key is absent. */
    juce::Image get (const juce::String& key);

    /** Adds an image under a key that is not present yet, then evicts the
        least recently used entries while over budget, never the new one.
        A key that is present keeps its image and its place. */
    void put (const juce::String& key, const juce::Image& image);

    void remove (const juce::String& key);
    void clear() noexcept;

    bool contains (const juce::String& key) const { return index.count (key.toStdString()) != 0; }
    std::int64_t getTotalBytes() const noexcept { return total; }
    std::int64_t getBudget() const noexcept { return budget; }
    size_t size() const noexcept { return entries.size(); }

private:
    struct Entry
    {
        juce::String key;
        juce::Image image;
        std::int64_t cost = 0;
    };

    std::list<Entry> entries;
    std::map<std::string, std::list<Entry>::iterator> index;
    std::int64_t total = 0;
    const std::int64_t budget;
};
} // namespace tarvel::family::art
