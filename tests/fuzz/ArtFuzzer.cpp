// Art resources: a contract.json (first byte 0) is read into a set record
// without crashing or reading past its bytes; image data (first byte 1)
// decodes to a plain software image or to nothing.

#include "FuzzSupport.h"

#include "art_store/Store.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tarvel::family::art;
    using velmora::fuzz::require;

    if (size < 1 || size > 1 << 20)
        return 0;

    // A copy of exactly the input's size, so reading one byte past it is caught.
    std::vector<char> bytes (data + 1, data + size);
    const auto* body = bytes.empty() ? nullptr : bytes.data();

    if (data[0] == 0)
    {
        ArtSet set;
        Store::readContract (set, body, (int) bytes.size());

        for (const auto& [px, knob] : set.knobs)
        {
            require (px > 0 && knob.frames > 0, "a knob without size or frames was kept");
            require (knob.masters[0].cols >= 1 && knob.masters[1].cols >= 1, "a grid has fewer than one column");
        }
        return 0;
    }

    const auto image = Store::decodeImage (body, (int) bytes.size());
    if (image.isValid())
    {
        require (image.getFormat() == juce::Image::RGB || image.getFormat() == juce::Image::ARGB, "a decoded image is neither RGB nor ARGB");
        require (image.getWidth() > 0 && image.getHeight() > 0, "a decoded image is empty");
    }
    return 0;
}
