#include "art_store/JpegDecoder.h"

#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

namespace tarvel::family::art
{
namespace
{
struct ErrorManager
{
    jpeg_error_mgr base; // first, so the library's pointer to it is one to this
    std::jmp_buf jump;
};

[[noreturn]] void onError (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->jump, 1);
}

// Warnings are about damaged data (a cut-off scan, a bad marker) that the
// library would otherwise paper over with grey: a master like that is broken.
void onMessage (j_common_ptr info, int level)
{
    if (level < 0)
        onError (info);
}

void onOutput (j_common_ptr) {}

/** Everything the decoder allocates, released on every way out. */
struct Session
{
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    std::vector<unsigned char> pixels;

    // Safe on a decompressor never (or only partly) created: it starts zeroed.
    ~Session() { jpeg_destroy_decompress (&info); }
};

// Kept out of decodeJpeg's frame, which longjmp may leave: nothing with a
// destructor lives between the setjmp and a jump. The rows grow as they are
// decoded, so damaged data claiming a large picture costs what it holds.
bool decodeInto (Session& session, const unsigned char* data, size_t size, std::int64_t maxImageBytes)
{
    auto& info = session.info;

    if (setjmp (session.errors.jump) != 0)
        return false;

    info.err = jpeg_std_error (&session.errors.base);
    session.errors.base.error_exit = onError;
    session.errors.base.emit_message = onMessage;
    session.errors.base.output_message = onOutput;
    jpeg_create_decompress (&info);

    // The library's own working memory stays inside the budget too.
    info.mem->max_memory_to_use = (long) maxImageBytes;

    jpeg_mem_src (&info, data, (unsigned long) size);

    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        return false;

    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        return false;

    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 16384 || info.image_height > 16384
        || (std::int64_t) info.image_width * info.image_height * 4 > maxImageBytes)
        return false;

    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);

    if (info.output_components != 3)
        return false;

    const auto rowBytes = (size_t) info.output_width * 3;

    while (info.output_scanline < info.output_height)
    {
        const auto offset = session.pixels.size();
        session.pixels.resize (offset + rowBytes);
        JSAMPROW row = session.pixels.data() + offset;

        if (jpeg_read_scanlines (&info, &row, 1) != 1)
            return false;
    }

    jpeg_finish_decompress (&info);
    return true;
}
} // namespace

bool looksLikeJpeg (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    return bytes != nullptr && size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

juce::Image decodeJpeg (const void* data, size_t size, std::int64_t maxImageBytes)
{
    if (! looksLikeJpeg (data, size))
        return {};

    Session session;

    if (! decodeInto (session, static_cast<const unsigned char*> (data), size, maxImageBytes))
        return {};

    const auto width = (int) session.info.output_width, height = (int) session.info.output_height;
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    const auto* src = session.pixels.data();

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, src += 3)
            out.setPixelColour (x, y, juce::Colour (src[0], src[1], src[2]));

    return image;
}
} // namespace tarvel::family::art
