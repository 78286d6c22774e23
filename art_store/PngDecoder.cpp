/*
 * Turns PNG bytes held in memory into a JUCE software image through libpng. decodePng checks the
 * signature, creates the libpng structs in a Session and passes them to decodeInto, where libpng
 * pulls its input through readBytes and fills the session's buffer with four bytes per pixel. A
 * libpng error reaches onError, which jumps back to the setjmp in decodeInto and comes out as
 * false. The juce::Image is made only after the whole file has been read.
 */
#include "art_store/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace tarvel::family::art
{
namespace
{
constexpr png_uint_32 largestSide = 16384;

// Deflate packs at most 1032 bytes into one (runs of one byte), so a picture
// whose rows need more than that many times the whole file is damaged.
constexpr std::uint64_t largestDeflateRatio = 1032;

struct Reader
{
    const unsigned char* data;
    size_t size;
    size_t offset = 0;
};

struct ErrorState
{
    std::jmp_buf jump;
};

void readBytes (png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<Reader*> (png_get_io_ptr (png));
    // offset grows only by lengths that passed this check, so it never exceeds size and the
    // subtraction cannot wrap.
    if (length > reader->size - reader->offset)
        png_error (png, "read past the end of the data");

    std::memcpy (out, reader->data + reader->offset, length);
    reader->offset += length;
}

// libpng requires that an error handler does not return, hence the jump.
[[noreturn]] void onError (png_structp png, png_const_charp)
{
    std::longjmp (static_cast<ErrorState*> (png_get_error_ptr (png))->jump, 1);
}

void onWarning (png_structp, png_const_charp) {}

/** Everything the decoder allocates, released on every way out. */
struct Session
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<unsigned char> pixels;
    std::vector<png_bytep> rows;

    ~Session()
    {
        if (png != nullptr)
            png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// Kept out of decodePng's frame, which longjmp may leave: nothing with a
// destructor lives between the setjmp and a jump.
bool decodeInto (Session& session, ErrorState& errors, Reader& reader, std::int64_t maxImageBytes, png_uint_32& width, png_uint_32& height, bool& hasAlpha)
{
    auto* png = session.png;
    auto* info = session.info;

    // The jump target must be set before the libpng calls below, since an error in one of them
    // lands here. The caller's Session then frees the structs and buffers.
    if (setjmp (errors.jump) != 0)
        return false;

    png_set_read_fn (png, &reader, readBytes);
    png_set_user_limits (png, largestSide, largestSide);
    png_read_info (png, info);

    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

    hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;

    // The claimed size against the budget and against what the bytes can hold.
    const auto packedRows = (std::uint64_t) height * (png_get_rowbytes (png, info) + 1);
    // Each row adds a filter byte: 100 x 100 pixels of 8-bit RGB need 100 * 301 = 30100 bytes, so
    // a 29-byte file (at most 29928) is refused.
    if ((std::int64_t) width * height * 4 > maxImageBytes || packedRows > (std::uint64_t) reader.size * largestDeflateRatio)
        return false;

    // Together these transforms bring each colour type to 8-bit RGBA; a row of eight 1-bit grey
    // pixels grows from 1 byte to 32.
    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8 || png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);

    if (png_get_rowbytes (png, info) != (size_t) width * 4)
        return false;

    // A failed allocation throws instead of jumping. The row pointers below point into this
    // buffer, so it must not be resized afterwards.
    session.pixels.resize ((size_t) width * height * 4);
    session.rows.resize (height);
    for (png_uint_32 y = 0; y < height; ++y)
        session.rows[y] = session.pixels.data() + (size_t) y * width * 4;

    png_read_image (png, session.rows.data());
    // Reading on to the end chunk makes a file cut off after its last row fail too.
    png_read_end (png, nullptr);
    return true;
}
} // namespace

bool looksLikePng (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) == 0;
}

juce::Image decodePng (const void* data, size_t size, std::int64_t maxImageBytes)
{
    if (! looksLikePng (data, size))
        return {};

    Session session;
    ErrorState errors;
    session.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &errors, onError, onWarning);
    if (session.png == nullptr)
        return {};

    session.info = png_create_info_struct (session.png);
    if (session.info == nullptr)
        return {};

    Reader reader { static_cast<const unsigned char*> (data), size };
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;

    if (! decodeInto (session, errors, reader, maxImageBytes, width, height, hasAlpha) || width == 0 || height == 0)
        return {};

    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, false, juce::SoftwareImageType());
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < (int) height; ++y)
    {
        const auto* src = session.rows[(size_t) y];
        // PNG colour is not premultiplied; setPixelColour premultiplies it for an ARGB image.
        for (int x = 0; x < (int) width; ++x, src += 4)
            out.setPixelColour (x, y, juce::Colour (src[0], src[1], src[2], hasAlpha ? src[3] : (juce::uint8) 255));
    }

    return image;
}
} // namespace tarvel::family::art
