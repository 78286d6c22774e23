// Damaged and hostile art: masters of every kind a set may name (and kinds it
// may not), contracts with numbers out of range, decoders that throw.

#include "art_store/JpegDecoder.h"
#include "art_store/PngDecoder.h"
#include "art_store/Store.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <FamilyArtResources.h>

#include <map>
#include <new>
#include <string>

namespace
{
using namespace tarvel::family::art;

Store& store() { return *Store::getInstance(); }

// Encodes in memory. The length is passed to the string explicitly because image bytes contain
// zeros, at which a plain C string would end.
std::string encode (const juce::Image& image, juce::ImageFileFormat&& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// Red follows x, green follows y and blue stays at 128, so a swapped axis or channel shows up.
// With a width of 24 the last column has red 23 * 255 / 24 = 244. The image is not cleared on
// creation since the loops set every pixel.
juce::Image gradient (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 255 / width), (juce::uint8) (y * 255 / height), (juce::uint8) 128));
    return image;
}

juce::Image decode (const std::string& bytes)
{
    return Store::decodeImage (bytes.data(), (int) bytes.size());
}

// Returns the index of the first 0xff byte that is followed by the marker, or npos. Comparing i +
// 1 with the size keeps the second read inside the string and also copes with an empty one, where
// size - 1 would wrap.
size_t findMarker (const std::string& jpeg, unsigned char marker)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if ((unsigned char) jpeg[i] == 0xff && (unsigned char) jpeg[i + 1] == marker)
            return i;
    return std::string::npos;
}

TEST (UntrustedArt, JpegMastersDecodeAndDamagedOnesGiveNothing)
{
    const auto picture = gradient (24, 16);
    juce::JPEGImageFormat format;
    format.setQuality (0.9f);
    const auto jpeg = encode (picture, std::move (format));
    ASSERT_LT (jpeg.size(), 2000u);

    const auto image = decode (jpeg);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (image.getBounds(), picture.getBounds());
    // Two opposite corners and the middle. JPEG is lossy, so a channel may differ by up to 12.
    for (const auto& [x, y] : { std::pair (0, 0), std::pair (12, 8), std::pair (23, 15) })
    {
        const auto a = image.getPixelAt (x, y), b = picture.getPixelAt (x, y);
        EXPECT_NEAR (a.getRed(), b.getRed(), 12) << x << "," << y;
        EXPECT_NEAR (a.getGreen(), b.getGreen(), 12) << x << "," << y;
        EXPECT_NEAR (a.getBlue(), b.getBlue(), 12) << x << "," << y;
    }

    // The frame header: FF C0, length, precision, height, width, components, then per component id and sampling.
    const auto frame = findMarker (jpeg, 0xc0);
    ASSERT_NE (frame, std::string::npos);

    auto zeroSampling = jpeg; // JUCE's decoder divides by it (SIGFPE)
    // Counted from the marker: 2 bytes of marker, 2 of length, 1 of precision, height at 5 and 6,
    // width at 7 and 8, the component count at 9, the first component's id at 10 and its sampling
    // at 11.
    zeroSampling[frame + 11] = 0;
    auto zeroWidth = jpeg;
    zeroWidth[frame + 7] = zeroWidth[frame + 8] = 0;
    auto hugeClaim = jpeg; // 65535 x 65535 in a few hundred bytes
    hugeClaim[frame + 5] = hugeClaim[frame + 6] = hugeClaim[frame + 7] = hugeClaim[frame + 8] = '\xff';
    auto junkScan = jpeg;
    // A three-component scan header takes 14 bytes, so starting 20 after the marker leaves it
    // whole. The last two bytes are kept as well: the end marker is there and only the data
    // between is wrong.
    for (auto i = findMarker (jpeg, 0xda) + 20; i < jpeg.size() - 2; ++i)
        junkScan[i] = (char) (i * 37);

    // The cut in the scan falls halfway between the scan marker and the end of the file. The last
    // row keeps three bytes, the start marker and the 0xff that opens the next one.
    const std::pair<const char*, std::string> damaged[] = {
        { "zero sampling factor", zeroSampling },
        { "zero width", zeroWidth },
        { "a huge claimed size", hugeClaim },
        { "cut off in the scan", jpeg.substr (0, (findMarker (jpeg, 0xda) + jpeg.size()) / 2) },
        { "without its end marker", jpeg.substr (0, jpeg.size() - 2) }, // the library would fill in grey and only warn
        { "junk in the scan", junkScan },
        { "the start marker alone", jpeg.substr (0, 3) },
    };

    for (const auto& [name, bytes] : damaged)
    {
        // Made anew for each row, so the largest allocation belongs to this decode. The limit is 1
        // MiB, while 65535 x 65535 pixels at three bytes would take over 12 GB: the claim has to
        // be refused before the pixels are allocated.
        velmora::test::ScopedAllocationCounter allocations;
        EXPECT_FALSE (decode (bytes).isValid()) << name;
        EXPECT_LT (allocations.getLargest(), 1u << 20) << name;
    }
}

TEST (UntrustedArt, GifAndOtherKindsAreNeverDecoded)
{
    // A whole 1 x 1 GIF, then one damaged as the report had it: a huge screen and junk.
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b };
    // The length of 13 is given because the literal ends in zero bytes, which would otherwise be
    // dropped. The four 0xff bytes are the screen's width and height, 65535 each.
    std::string damagedGif ("GIF89a\xff\xff\xff\xff\xf7\x00\x00", 13);
    for (int i = 0; i < 300; ++i)
        damagedGif += (char) (i * 131 + 7);

    const auto bmp = encode (gradient (4, 4), juce::PNGImageFormat()); // a PNG with its signature broken below
    std::string notPng = bmp;
    // Everything after the first byte is still a proper PNG, so the signature alone has to decide.
    notPng[0] = 'x';

    const std::pair<const char*, std::string> others[] = {
        { "a whole GIF", std::string (reinterpret_cast<const char*> (gif), sizeof (gif)) },
        { "a damaged GIF", damagedGif },
        { "a BMP header", std::string ("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00", 18) + std::string (200, '\x01') },
        { "PNG behind a wrong first byte", notPng },
        { "text", "not an image at all" },
    };

    for (const auto& [name, bytes] : others)
        EXPECT_FALSE (decode (bytes).isValid()) << name;
}

// The checksum PNG chunks carry, worked out bit by bit. 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is mixed in only when a one is shifted out. The
// cast to unsigned char stops a byte such as 0x89 from being sign-extended over the upper bits.
juce::uint32 crc32 (const std::string& bytes)
{
    juce::uint32 crc = 0xffffffffu;
    for (const auto c : bytes)
    {
        crc ^= (unsigned char) c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, so the two are taken from different strings.
std::string chunk (const char* type, const std::string& data)
{
    const auto bigEndian = [] (juce::uint32 v)
    { return std::string { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v }; };
    const auto body = std::string (type, 4) + data;
    return bigEndian ((juce::uint32) data.size()) + body + bigEndian (crc32 (body));
}

/** A PNG whose header claims width x height and whose data is a short stretch of junk. */
std::string pngClaiming (juce::uint32 width, juce::uint32 height)
{
    const auto bigEndian = [] (juce::uint32 v)
    { return std::string { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v }; };
    // 4 + 4 + 5 = 13 bytes: the size, then 8 bits a channel and colour type 6, which is RGBA.
    const auto header = bigEndian (width) + bigEndian (height) + std::string ("\x08\x06\x00\x00\x00", 5);
    // The checksums are right, so a decoder cannot turn the file down for them and has to deal
    // with the claimed size or the junk. In all it is 8 + 25 + 914 + 12 = 959 bytes.
    return std::string ("\x89PNG\r\n\x1a\n", 8) + chunk ("IHDR", header) + chunk ("IDAT", std::string ("\x78\x9c", 2) + std::string (900, '\x55'))
           + chunk ("IEND", "");
}

TEST (UntrustedArt, APngClaimingMoreThanItsBytesOrTheBudgetTakesNoPixelMemory)
{
    // At four bytes a pixel these claim 1 GiB, 64 MiB and 64 KiB. The last would pass the
    // allocation limit even if it were allocated, so there the invalid result is the check that
    // counts.
    for (const auto& [width, height] : { std::pair (16384u, 16384u), std::pair (4096u, 4096u), std::pair (16384u, 1u) })
    {
        const auto png = pngClaiming (width, height);
        ASSERT_LT (png.size(), 1024u);
        velmora::test::ScopedAllocationCounter allocations;
        EXPECT_FALSE (decode (png).isValid()) << width << " x " << height;
        EXPECT_LT (allocations.getLargest(), 1u << 20) << width << " x " << height;
    }

    // A real picture decodes whole; the same under a budget one byte too small does not.
    const auto real = encode (gradient (64, 32), juce::PNGImageFormat());
    // The budget counts four bytes a pixel although the picture is RGB: 64 x 32 x 4 = 8192 is just
    // enough and 8191 is not.
    EXPECT_TRUE (decodePng (real.data(), real.size(), 64 * 32 * 4).isValid());
    EXPECT_FALSE (decodePng (real.data(), real.size(), 64 * 32 * 4 - 1).isValid());
}

//==============================================================================
// A set of the test's own: its contract and one master.
std::map<std::string, std::string>& resources()
{
    static std::map<std::string, std::string> table;
    return table;
}

// Has the shape of a generated getNamedResource. The pointer leads into the table's own string, so
// it holds only until that entry is assigned again; an unknown name gives null and a size of 0.
const char* lookup (const char* name, int& size)
{
    const auto found = resources().find (name);
    size = found == resources().end() ? 0 : (int) found->second.size();
    return found == resources().end() ? nullptr : found->second.data();
}

// The two arrays run in parallel: an index pairs a resource name with its file name, and one count
// serves both.
const char* const resourceNames[] { "contract_json", "plain_x2_png" };
const char* const fileNames[] { "contract.json", "plain_x2.png" };

// The serial number gives every call a set name of its own, so nothing kept for an earlier set can
// answer for this one. The table is shared, however: after the next call, lookups for an older set
// return the newer contract.
const ArtSet& setWithContract (const std::string& contract)
{
    static int serial = 0;
    resources()["contract_json"] = contract;
    resources()["plain_x2_png"] = encode (gradient (8, 8), juce::PNGImageFormat());
    const auto name = "untrusted-" + juce::String (++serial);
    store().registerSet (name, { resourceNames, fileNames, (int) std::size (fileNames), lookup });
    return *store().findSet (name);
}

TEST (UntrustedArt, AThrowingDecodeEndsItsFlightSoTheNextFetchDecodesAgain)
{
    const auto& set = setWithContract ("{}");
    const auto key = Store::masterKey (set, "plain", 0);
    int calls = 0;

    // Both hooks count into a local variable by reference, so they must be gone from the shared
    // store before this test returns.
    store().decodeHook = [&calls] (const void*, int) -> juce::Image
    {
        ++calls;
        throw std::bad_alloc();
    };
    EXPECT_FALSE (store().getMaster (set, "plain", 0).isValid()) << "too large to allocate is undecodable";

    // An int is not a std::exception. It has to reach the caller, where bad_alloc became an empty
    // image.
    store().decodeHook = [&calls] (const void*, int) -> juce::Image
    {
        ++calls;
        throw 42;
    };
    EXPECT_ANY_THROW (store().getMaster (set, "plain", 0));

    // A flight left behind would keep this fetch waiting for ever.
    store().decodeHook = nullptr;
    const auto master = store().getMaster (set, "plain", 0);
    EXPECT_TRUE (master.isValid());
    // One call for each hook: the first failure was not remembered as an answer, and the last
    // fetch used the real decoder.
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (store().isMasterCached (key));
}

TEST (UntrustedArt, AContractWithANumberOutOfRangeIsRefusedWhole)
{
    const auto good = R"({"frame": [1120, 800], "crops": {"c": {"x2": [1, 2, 3, 4]}}, "knobs": {"k": {"px": 40, "frames": 3,
        "masters": {"x2": {"size": 80, "cols": 2, "cell": [16384, -16384], "at": [[1, 2]]}}}}})";
    const auto& accepted = setWithContract (good);
    EXPECT_EQ (accepted.frameWidth, 1120);
    ASSERT_EQ (accepted.knobs.count (40), 1u);
    EXPECT_EQ (accepted.knobs.at (40).masters[0].cellWidth, 16384) << "the limit itself is in range";

    // The first px is 2^32 + 40, which cut to 32 bits would pass as 40. In the crop row 2147483000
    // still fits an int, but adding the width of 2000 does not. 1e400 is beyond a double and
    // becomes infinity.
    const std::pair<const char*, const char*> refused[] = {
        { "a px that wraps to 40 as an int", R"({"knobs": {"k": {"px": 4294967336, "frames": 3}}})" },
        { "frames past int", R"({"knobs": {"k": {"px": 40, "frames": 1e10}}})" },
        { "a huge cell", R"({"knobs": {"k": {"px": 40, "frames": 3, "masters": {"x2": {"size": 80, "cell": [1e9, 1e9]}}}}})" },
        { "cols past the limit", R"({"knobs": {"k": {"px": 40, "frames": 3, "masters": {"x2": {"cols": 16385}}}}})" },
        { "a crop whose right edge overflows int", R"({"frame": [1120, 800], "crops": {"c": {"x2": [2147483000, 0, 2000, 10]}}})" },
        { "a negative frame far out", R"({"frame": [-1e12, 800]})" },
        { "an infinite radius", R"({"knobs": {"k": {"px": 40, "frames": 3, "radius": 1e400}}})" },
        { "a region point", R"({"regions": {"r": {"cap": [0, 16384.5]}}})" },
        { "a colour channel", R"({"mean": [1, 2, 3e7]})" },
        { "a head key end", R"({"headkey": {"size": [10, 4], "ends": [16, -99999]}})" },
    };

    for (const auto& [name, contract] : refused)
    {
        const auto& set = setWithContract (contract);
        // The JSON itself is well formed, so what is refused is the number. The sections must then
        // all be empty, even those whose own values were fine, like the frame of 1120 x 800 beside
        // the bad crop.
        EXPECT_TRUE (set.contractParsed) << name;
        EXPECT_TRUE (set.knobs.empty()) << name;
        EXPECT_TRUE (set.crops.empty()) << name;
        EXPECT_TRUE (set.regions.empty()) << name;
        EXPECT_EQ (set.frameWidth, 0) << name;
        EXPECT_EQ (set.mean, 0u) << name;
        EXPECT_FALSE (set.headKeyPresent) << name;
    }
}

// The family masters under a contract whose 48 px knob has cells as large as a contract may say.
const char* lookupWithHugeCells (const char* name, int& size)
{
    // Built once and kept, because the pointer returned below has to stay valid after the call.
    static const auto contract = []
    {
        int familySize = 0;
        const auto* data = FamilyArtResources::getNamedResource ("contract_json", familySize);
        auto root = juce::JSON::parse (juce::String::fromUTF8 (data, familySize));
        auto grid = root["knobs"]["knob48"]["masters"]["x2"];
        // Copies of a var share the object they hold, so setting the property through grid also
        // changes root, which is written out next.
        grid.getDynamicObject()->setProperty ("cell", juce::Array<juce::var> { 16384, 16384 });
        return juce::JSON::toString (root).toStdString();
    }();

    if (juce::String (name) == "contract_json")
    {
        size = (int) contract.size();
        return contract.data();
    }
    return FamilyArtResources::getNamedResource (name, size);
}

TEST (UntrustedArt, HugeKnobCellsComposeOnlyWhereTheMastersAre)
{
    store().registerSet ("untrusted-huge-cells", { FamilyArtResources::namedResourceList, FamilyArtResources::originalFilenames, FamilyArtResources::namedResourceListSize, lookupWithHugeCells });
    // Makes sure the altered contract was accepted; with the ordinary cells the rest would prove
    // nothing. One cell of 16384 x 16384 at four bytes a pixel would come to 1 GiB.
    ASSERT_EQ (store().findSet ("untrusted-huge-cells")->knobs.at (48).masters[0].cellWidth, 16384);

    const KnobAppearance orange { 0xffff8a3d, 1.0f, 0.0f, 0.0f };
    for (const int frame : { 0, 7 })
        EXPECT_TRUE (store().getKnobFrame ("untrusted-huge-cells", 48, frame, orange, 96, false).isValid()) << frame;
}
} // namespace
