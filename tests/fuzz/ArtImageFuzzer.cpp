// Bytes of a master of any kind a set may name (PNG, JPEG) or may not (GIF,
// BMP, anything): a plain software image within the decoders' limits, or
// nothing; never a crash, a hang or memory out of proportion.

#include "FuzzSupport.h"

#include "art_store/Store.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using tarvel::family::art::Store;
    using velmora::fuzz::require;

    if (size > 1 << 20)
        return 0;

    // A copy of exactly the input's size, so reading one byte past it is caught.
    std::vector<char> bytes (data, data + size);
    const auto image = Store::decodeImage (bytes.empty() ? nullptr : bytes.data(), (int) bytes.size());

    if (image.isValid())
    {
        require (image.getFormat() == juce::Image::RGB || image.getFormat() == juce::Image::ARGB, "a decoded image is neither RGB nor ARGB");
        require (image.getWidth() > 0 && image.getHeight() > 0, "a decoded image is empty");
        require ((std::int64_t) image.getWidth() * image.getHeight() * 4 <= Store::masterBudget, "a decoded image is past the master budget");
    }
    return 0;
}
