/*
 * Tests the art store from contract parsing to drawing, through the one shared store instance. A
 * resource table is registered under a set name, findSet hands back the set with its contract
 * read, and getMaster decodes that set's images on request and shares them from a cache. Some
 * tests check the embedded family and product art, others feed hand-made contracts and image bytes
 * through an in-memory table. Sets and caches outlive a test, so the hand-made sets get names of
 * their own and tests that count decodes or copies clear the caches first.
 */
#include "art_store/ArtUsers.h"
#include "art_store/Store.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <FamilyArtResources.h>
#include <ProductArtResources.h>

#include <thread>

namespace
{
using namespace tarvel::family::art;
using velmora::test::runMessageLoopFor;

Store& store() { return *Store::getInstance(); }

const ArtSet& family()
{
    // EXPECT rather than ASSERT, because the ASSERT macros can only return from functions that
    // give back nothing.
    const auto* set = store().findSet ("family");
    EXPECT_NE (set, nullptr);
    return *set;
}

const ArtSet& product()
{
    // Runs on each call, which is harmless because registering a name again keeps the first table.
    store().registerSet (Store::productArtSetName, { ProductArtResources::namedResourceList, ProductArtResources::originalFilenames, ProductArtResources::namedResourceListSize, ProductArtResources::getNamedResource });
    const auto* set = store().findSet (Store::productArtSetName);
    EXPECT_NE (set, nullptr);
    return *set;
}

//==============================================================================
// A set of the test's own: its contract and masters come from this table.
std::map<std::string, std::string>& testResources()
{
    // Lives as long as the process, since testLookup hands out pointers into these strings.
    // Replacing or erasing an entry ends the life of the bytes it gave out before. Entries also
    // carry over from one test to the next.
    static std::map<std::string, std::string> resources;
    return resources;
}

const char* testLookup (const char* name, int& size)
{
    // Takes the same arguments as the generated getNamedResource functions, so it can stand in a
    // resource table. A name without bytes gives null and size 0, which lets a test list a master
    // that has no data.
    const auto found = testResources().find (name);
    if (found == testResources().end())
    {
        size = 0;
        return nullptr;
    }
    size = (int) found->second.size();
    return found->second.data();
}

// Parallel to testFileNames: the same index must describe the same resource in both, first by the
// name passed to the lookup, then by its file name.
const char* const testResourceNames[] { "contract_json", "plain_x2_png", "plain_x36_jpg", "tiny_x2_png", "broken_x2_png", "rgb_x2_png" };
const char* const testFileNames[] { "contract.json", "plain_x2.png", "plain_x36.jpg", "tiny_x2.png", "broken_x2.png", "rgb_x2.png" };

std::string encode (const juce::Image& image, juce::ImageFileFormat&& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    // The length is passed explicitly because encoded images contain zero bytes that would end a C
    // string early.
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

/** Registers a fresh test set whose contract is the given bytes, and reads it. */
const ArtSet& testSet (const std::string& contract)
{
    // A name keeps its first table and its contract is read once, so a new contract needs a new
    // name: test-1, test-2 and so on.
    static int serial = 0;
    testResources()["contract_json"] = contract;
    const auto name = "test-" + juce::String (++serial);
    store().registerSet (name, { testResourceNames, testFileNames, (int) std::size (testFileNames), testLookup });
    return *store().findSet (name);
}

//==============================================================================
TEST (ArtStore, AppearanceKeysRoundToThousandthsTiesToEven)
{
    EXPECT_EQ (appearanceKey ({ 0xffe5533a, 1.0f, 0.0f, 1.0f }), "|ffe5533a:1000:0:1000");
    EXPECT_EQ (appearanceKey ({ 0x00000abc, 0.0005f, 0.0015f, 0.0025f }), "|abc:0:2:2");
    EXPECT_EQ (appearanceKey ({ 0, 0.7504f, 0.2496f, 0.5f }), "|0:750:250:500");
}

TEST (ArtStore, SetsRegisterOnceAndFindTheirKnobs)
{
    EXPECT_EQ (store().findSet ("nobody"), nullptr);
    // The family set is the fallback, both for a set name that is not registered and for a
    // registered set without a knob of that size. Null comes back when the family lacks the size
    // too, as with 50 below.
    EXPECT_EQ (store().findSetWithKnob ("nobody", 48), &family()) << "family has the knob";

    const auto& velmora = product();
    EXPECT_TRUE (velmora.contractParsed);
    EXPECT_EQ (store().findSetWithKnob (Store::productArtSetName, 48), &family());
    EXPECT_EQ (store().findSetWithKnob ("family", 50), nullptr);

    // A second registration with another table keeps the first.
    store().registerSet (Store::productArtSetName, { testResourceNames, testFileNames, (int) std::size (testFileNames), testLookup });
    // The lookup pointer tells which of the two tables the set holds.
    EXPECT_EQ (store().findSet (Store::productArtSetName)->table.getNamedResource, &ProductArtResources::getNamedResource);

    // A table without a lookup is ignored.
    store().registerSet ("no-lookup", {});
    EXPECT_EQ (store().findSet ("no-lookup"), nullptr);
}

TEST (ArtStore, TheEmbeddedContractsHoldTheirValues)
{
    const auto& f = family();
    ASSERT_EQ (f.knobs.size(), 4u);

    const struct
    {
        // frames is the number of knob positions, frame the side of the square they are drawn in.
        // Index 0 of size and cell is the x2 master and index 1 the x36 one: a frame of 72 gives
        // 72 * 2 = 144 and 72 * 3.6 = 259.2, stored as 259.
        int px, frames;
        float frame;
        std::uint32_t mean;
        int size[2], cell[2][2], cols;
    } knobs[] = {
        { 48, 61, 72, 0xff181a1e, { 144, 259 }, { { 49, 49 }, { 84, 85 } }, 8 },
        { 60, 61, 90, 0xff181a1e, { 180, 324 }, { { 57, 58 }, { 99, 100 } }, 8 },
        { 72, 73, 108, 0xff181b1e, { 216, 389 }, { { 65, 65 }, { 114, 114 } }, 9 },
        { 84, 91, 126, 0xff181b1e, { 252, 454 }, { { 71, 70 }, { 124, 126 } }, 10 },
    };

    for (const auto& expected : knobs)
    {
        SCOPED_TRACE (expected.px);
        const auto& knob = f.knobs.at (expected.px);
        EXPECT_EQ (knob.frames, expected.frames);
        EXPECT_EQ (knob.frame, expected.frame);
        EXPECT_EQ (knob.mean, expected.mean);
        EXPECT_EQ (knob.body, "knob" + juce::String (expected.px) + "_body");
        EXPECT_EQ (knob.dimCap, "knob" + juce::String (expected.px) + "_capdim");
        EXPECT_FLOAT_EQ (knob.centre.y, 0.49168330430984497f);
        EXPECT_FLOAT_EQ (knob.radius, 0.3333333134651184f);

        for (int scale = 0; scale < 2; ++scale)
        {
            const auto& grid = knob.masters[scale];
            EXPECT_EQ (grid.size, expected.size[scale]);
            EXPECT_EQ (grid.cellWidth, expected.cell[scale][0]);
            EXPECT_EQ (grid.cellHeight, expected.cell[scale][1]);
            EXPECT_EQ (grid.cols, expected.cols);
            // One position per frame, so a frame number can index the list directly.
            ASSERT_EQ ((int) grid.at.size(), expected.frames);
            for (const auto& at : grid.at)
            {
                // Despite its name the check accepts 0. With the upper limit at size minus cell, a
                // cell may touch the right or bottom edge of the body but not cross it.
                EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (at.x, grid.size - grid.cellWidth));
                EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (at.y, grid.size - grid.cellHeight));
            }
        }
    }

    EXPECT_TRUE (f.lampPresent);
    EXPECT_EQ (f.lamp.width, 20);
    EXPECT_FLOAT_EQ (f.lamp.r, 3.6f);
    EXPECT_TRUE (f.headKeyPresent);
    EXPECT_EQ (f.headKey.width, 204);
    EXPECT_EQ (f.headKey.cell, juce::Rectangle<float> (2, 2, 200, 23));
    EXPECT_FALSE (f.headerPresent);
    EXPECT_EQ (f.frameWidth, 0);

    const auto& v = product();
    EXPECT_EQ (v.frameWidth, 1120);
    EXPECT_EQ (v.frameHeight, 800);
    EXPECT_TRUE (v.deck.isEmpty());
    EXPECT_TRUE (v.knobs.empty());
    ASSERT_EQ (v.regions.size(), 6u);
    EXPECT_EQ (v.crops.size(), 32u);

    const auto& bandkeys = v.regions.at ("bandkeys");
    EXPECT_EQ (bandkeys.type, "bay");
    EXPECT_EQ (bandkeys.rect, juce::Rectangle<int> (930, 455, 165, 45));
    // Blank entries keep their place, so the index stays equal to the number in the name:
    // bandkeys_m4 sits at index 4.
    EXPECT_EQ (bandkeys.states, juce::StringArray ({ "bandkeys_m0", "bandkeys_m1", "bandkeys_m2", "", "bandkeys_m4", "", "", "" }));
    ASSERT_EQ (bandkeys.keys.size(), 3u);
    EXPECT_EQ (bandkeys.keys[2], juce::Rectangle<float> (1037, 468, 42, 19));
    ASSERT_EQ (bandkeys.lights.size(), 3u);
    EXPECT_EQ (bandkeys.lights[1].file, "bandkeys_l1");
    EXPECT_EQ (bandkeys.lights[1].rect, juce::Rectangle<int> (989, 467, 44, 21));

    const struct
    {
        const char* crop;
        // x2 is in pixels of the doubled frame, x36 is the same area times 1.8 with its edges
        // moved outward to whole pixels. For detect_l1 the right edge is (1890 + 114) * 1.8 =
        // 3607.2, taken as 3608, and 3608 - 3402 gives the width of 206. Scaling the width alone
        // would give 205.2.
        juce::Rectangle<int> x2, x36;
    } crops[] = {
        { "detect_l1", { 1890, 1114, 114, 76 }, { 3402, 2005, 206, 137 } },
        { "detect_l0", { 1890, 1028, 114, 76 }, { 3402, 1850, 206, 138 } },
        { "bandkeys_l2", { 2072, 934, 88, 42 }, { 3729, 1681, 159, 76 } },
        { "os_l2", { 900, 1378, 80, 54 }, { 1620, 2480, 144, 98 } },
        { "comp_m1", { 1000, 1350, 150, 100 }, { 1800, 2430, 270, 180 } },
    };

    for (const auto& c : crops)
    {
        EXPECT_EQ (Store::getCropRect (v, c.crop, 0), c.x2) << c.crop;
        EXPECT_EQ (Store::getCropRect (v, c.crop, 1), c.x36) << c.crop;
    }
    // An unknown crop gives an empty rectangle, so callers can ask without checking the name
    // first.
    EXPECT_TRUE (Store::getCropRect (v, "nothing", 0).isEmpty());
}

//==============================================================================
TEST (ArtStore, ContractsAreReadAsTheSchemaSaysWhateverTheyHold)
{
    // One contract with many irregular entries, each paired with an expectation below. Knobs a and
    // b share px 40, c has no usable px, and d has no frames, so a single knob is left.
    const auto& knobs = testSet (R"({"knobs": {
        "a": {"px": 40, "frames": 3, "frame": 60, "masters": {"x2": {"cols": 0, "cell": [10.5, 11.5], "at": [[1, 2], "x", [3]]}, "x36": {"cols": 9}}},
        "b": {"px": 40, "frames": 5, "radius": -1, "centre": [0.2], "mean": [300, -4, 20], "dim": [1, 2]},
        "c": {"px": 0, "frames": 5},
        "d": {"px": 44, "frames": 0}},
      "headkey": {"size": [10, 4]},
      "frame": [2.5, 3.5],
      "regions": {"r": {"keys": [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]], "key": [0, 0, 1, 1], "states": ["a", "", "c"]},
                  "s": "x"},
      "crops": {"k": {"x2": [1, 2, 3, 4], "x36": [1, 2]}}})");

    ASSERT_EQ (knobs.knobs.size(), 1u);
    const auto& knob = knobs.knobs.at (40);
    EXPECT_EQ (knob.frames, 5) << "the later knob of the same px wins";
    // A negative radius falls back to a third, and a centre with one number instead of two falls
    // back to the middle.
    EXPECT_FLOAT_EQ (knob.radius, 1.0f / 3.0f);
    EXPECT_EQ (knob.centre, juce::Point<float> (0.5f, 0.5f));
    // The channels are clamped to 0..255 and made opaque: 300 becomes ff, -4 becomes 00 and 20
    // becomes 14.
    EXPECT_EQ (knob.mean, 0xffff0014u);
    EXPECT_TRUE (knob.dimBody.isEmpty()) << "an array is not an object";

    EXPECT_TRUE (knobs.headKeyPresent);
    EXPECT_EQ (knobs.headKey.edge, 0.0f) << "a missing edge reads 0";
    // ends is not in this contract either, but unlike edge it has a default other than 0.
    EXPECT_EQ (knobs.headKey.ends[0], 16);
    EXPECT_EQ (knobs.frameWidth, 2) << "2.5 rounds to even";
    EXPECT_EQ (knobs.frameHeight, 4);
    ASSERT_EQ (knobs.regions.size(), 2u);
    // The three entries of keys come first and the single key is added after them.
    EXPECT_EQ (knobs.regions.at ("r").keys.size(), 4u);
    EXPECT_EQ (knobs.regions.at ("r").keys.back(), juce::Rectangle<float> (0, 0, 1, 1));
    EXPECT_EQ (knobs.regions.at ("r").states.size(), 3);
    // A region whose value is a string still gets an entry under its name, with nothing in it.
    EXPECT_TRUE (knobs.regions.at ("s").keys.empty());
    // Two numbers are too few for a rectangle, so the whole of it reads as empty rather than half
    // filled.
    EXPECT_EQ (knobs.crops.at ("k").x36, juce::Rectangle<int>());

    // A first knob table only: cols 0 gives 1, 9 stays 9, cells rounded to even.
    const auto& grids = testSet (R"({"knobs": {"a": {"px": 40, "frames": 3, "masters": {"x2": {"cols": 0, "cell": [10.5, 11.5], "at": [[1, 2], "x", [3]]}, "x36": {"cols": 9}}}}})");
    const auto& grid = grids.knobs.at (40).masters[0];
    // At least one column is needed because row counts are found by dividing by cols, as the
    // master size test does.
    EXPECT_EQ (grid.cols, 1);
    EXPECT_EQ (grid.cellWidth, 10);
    EXPECT_EQ (grid.cellHeight, 12);
    // Entries that cannot be read become (0, 0) instead of being dropped. Dropping them would
    // shift later positions to the wrong frame number.
    ASSERT_EQ (grid.at.size(), 3u);
    EXPECT_EQ (grid.at[1], juce::Point<int>());
    EXPECT_EQ (grid.at[2], juce::Point<int>());
    EXPECT_EQ (grids.knobs.at (40).masters[1].cols, 9);

    // Things that are not objects where objects belong are skipped.
    for (const auto* text : { R"({"knobs": [], "regions": "x", "crops": 5, "headkey": [1], "header": "h", "frame": {"a": 1}})",
                              R"([1, 2, 3])",
                              "not json at all",
                              "",
                              "{\"knobs\": {\"a\": {\"px\": 4\xff\xfe" })
    {
        const auto& set = testSet (text);
        // Set even for text that is not JSON: the flag means that reading was attempted, not that
        // it succeeded.
        EXPECT_TRUE (set.contractParsed);
        EXPECT_TRUE (set.knobs.empty());
        EXPECT_TRUE (set.regions.empty());
        EXPECT_TRUE (set.crops.empty());
        EXPECT_FALSE (set.headKeyPresent);
        EXPECT_FALSE (set.headerPresent);
        EXPECT_EQ (set.frameWidth, 0);
    }

    // Cut off in the middle of a character.
    const auto& cut = testSet (std::string ("{\"deck\": \"\xe2\x82", 12));
    EXPECT_TRUE (cut.deck.isEmpty());

    // No contract: parsed once, nothing read, not tried again.
    testResources().erase ("contract_json");
    store().registerSet ("test-none", { testResourceNames, testFileNames, (int) std::size (testFileNames), testLookup });
    const auto* none = store().findSet ("test-none");
    ASSERT_NE (none, nullptr);
    EXPECT_TRUE (none->contractParsed);
    // A second reading would find this contract and give a width of 5, so the 0 below shows that
    // the first attempt was final.
    testResources()["contract_json"] = R"({"frame": [5, 5]})";
    EXPECT_EQ (store().findSet ("test-none")->frameWidth, 0);
}

//==============================================================================
TEST (ArtStore, AllMastersDecodeAtTheirSizesAndAreSharedOnceCached)
{
    const auto& f = family();
    const auto& v = product();
    int decoded = 0;

    const auto check = [&] (const ArtSet& set, const juce::String& stem, int scale, int w, int h, bool grey)
    {
        const auto image = store().getMaster (set, stem, scale);
        // ASSERT leaves just this lambda, not the test. A master that fails here is not counted,
        // so the total at the end falls short as well.
        ASSERT_TRUE (image.isValid()) << stem << " " << scale;
        EXPECT_EQ (image.getWidth(), w) << stem << " " << scale;
        EXPECT_EQ (image.getHeight(), h) << stem << " " << scale;
        EXPECT_EQ (image.getFormat(), grey ? juce::Image::RGB : juce::Image::ARGB) << stem;
        ++decoded;
    };

    for (const auto& [px, knob] : f.knobs)
        for (int scale = 0; scale < 2; ++scale)
        {
            const auto& grid = knob.masters[scale];
            // Rounds up so that a partly filled last row counts: 61 frames in 8 columns give (61 +
            // 7) / 8 = 8 rows. Cap and light sheets share this grid, while the body is a single
            // square picture.
            const auto rows = (knob.frames + grid.cols - 1) / grid.cols;
            check (f, knob.body, scale, grid.size, grid.size, false);
            check (f, knob.dimBody, scale, grid.size, grid.size, false);
            check (f, knob.cap, scale, grid.cols * grid.cellWidth, rows * grid.cellHeight, false);
            check (f, knob.dimCap, scale, grid.cols * grid.cellWidth, rows * grid.cellHeight, false);
            check (f, knob.light, scale, grid.cols * grid.cellWidth, rows * grid.cellHeight, true);
        }

    for (int scale = 0; scale < 2; ++scale)
    {
        // The x36 sizes are written out because 3.6 times the contract width does not give them:
        // the lamp is 20 wide, 20 * 3.6 is 72, and its master has 73 pixels.
        const auto lamp = scale == 0 ? 40 : 73;
        check (f, "lamp_body", scale, lamp, lamp, false);
        check (f, "lamp_light", scale, lamp, lamp, true);
        check (f, "headkey_body", scale, scale == 0 ? 408 : 736, scale == 0 ? 54 : 98, false);
        check (f, "headkey_hover", scale, scale == 0 ? 408 : 736, scale == 0 ? 54 : 98, false);
    }

    for (const auto& [name, crop] : v.crops)
        for (int scale = 0; scale < 2; ++scale)
        {
            const auto rect = Store::getCropRect (v, name, scale);
            // Crops with _l in their name, such as detect_l1, are expected without an alpha
            // channel, like the knob and lamp lights above.
            check (v, name, scale, rect.getWidth(), rect.getHeight(), juce::String (name).contains ("_l"));
        }

    // Four knobs with 5 stems at 2 scales make 40, the lamp and head key 8, and 32 crops at 2
    // scales 64. The tables below hold 48 + 1 and 64 + 1 entries, the extra one being the
    // contract.
    EXPECT_EQ (decoded, 112);
    EXPECT_EQ (f.table.count, 49);
    EXPECT_EQ (v.table.count, 65);
}

TEST (ArtStore, ASecondFetchSharesThePixelsAndTheProbeDecodesNothing)
{
    const auto& f = family();
    // A master cached by an earlier test would be handed out even inside a probe, and nothing
    // would be reported missing.
    store().clearCaches();

    {
        ArtProbeScope probe;
        EXPECT_FALSE (store().getMaster (f, "knob60_body", 1).isValid());
        EXPECT_FALSE (store().getMaster (f, "knob72_body", 1).isValid());
        // Two masters were asked for, and the probe keeps the key of the first. A key is the set
        // name, a bar, and the stem with its scale suffix.
        EXPECT_EQ (probe.getMissingKey(), "family|knob60_body_x36");
        EXPECT_TRUE (artMasterWasMissing());
    }
    // The missing flag does not outlive the probe's scope.
    EXPECT_FALSE (artMasterWasMissing());
    EXPECT_FALSE (store().isMasterCached ("family|knob60_body_x36"));

    const auto decodesBefore = store().getDecodeCount();
    const auto first = store().getMaster (f, "knob48_body", 1);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 259);
    EXPECT_TRUE (store().isMasterCached ("family|knob48_body_x36"));
    const auto second = store().getMaster (f, "knob48_body", 1);
    // Equal pixel data pointers mean that both images share one buffer, not merely that they look
    // alike.
    EXPECT_EQ (second.getPixelData(), first.getPixelData());
    EXPECT_EQ (store().getDecodeCount(), decodesBefore + 1);

    // Inside a probe a cached master is still handed out.
    ArtProbeScope probe;
    EXPECT_TRUE (store().getMaster (f, "knob48_body", 1).isValid());
    EXPECT_TRUE (probe.getMissingKey().isEmpty());
}

TEST (ArtStore, WorkersGetOnlyCachedMastersAndAreToldWhatWasMissing)
{
    const auto& f = family();
    store().clearCaches();
    ASSERT_TRUE (store().getMaster (f, "lamp_body", 0).isValid());

    // The starting values are the opposite of what is expected, so a worker that never ran its
    // body would fail the test.
    bool cachedValid = false, missingValid = true, missingFlag = false;
    const auto decodesBefore = store().getDecodeCount();
    std::thread worker ([&]
                        {
                            cachedValid = store().getMaster (f, "lamp_body", 0).isValid();
                            missingValid = store().getMaster (f, "lamp_light", 0).isValid();
                            // Asked on the worker itself, right after its own requests. The
                            // results are read after join, which makes plain bools enough.
                            missingFlag = artMasterWasMissing(); });
    worker.join();

    EXPECT_TRUE (cachedValid);
    EXPECT_FALSE (missingValid);
    EXPECT_TRUE (missingFlag);
    EXPECT_EQ (store().getDecodeCount(), decodesBefore) << "workers never decode";
}

TEST (ArtStore, MastersThatAreMissingOrBrokenGiveNullImages)
{
    juce::Image plain (juce::Image::ARGB, 6, 5, true);
    plain.setPixelAt (1, 1, juce::Colours::red);
    juce::Image rgb (juce::Image::RGB, 3, 3, true);
    testResources()["plain_x36_jpg"] = encode (plain, juce::JPEGImageFormat());
    // Just the start of a PNG signature, too short to be decoded.
    testResources()["tiny_x2_png"] = std::string ("\x89PNG", 4);
    // 40 bytes hold the 8-byte signature, the 25-byte header chunk and 7 bytes more, so the file
    // is recognised as PNG but its pixels are cut off.
    testResources()["broken_x2_png"] = encode (plain, juce::PNGImageFormat()).substr (0, 40);
    testResources()["rgb_x2_png"] = encode (rgb, juce::PNGImageFormat());
    const auto& set = testSet ("{}");

    // plain_x2.png is listed in the table but has no bytes, and a listed name alone does not count
    // as a master.
    EXPECT_FALSE (Store::hasMaster (set, "plain", 0));
    EXPECT_TRUE (Store::hasMaster (set, "plain", 1)) << "a .jpg master counts";
    // The large master needs both a scale above 2.001 and an x36 file. tiny has no such file, so
    // even 3.0 stays with the small one.
    EXPECT_FALSE (Store::useLargeMaster (set, "plain", 2.001));
    EXPECT_TRUE (Store::useLargeMaster (set, "plain", 2.002));
    EXPECT_FALSE (Store::useLargeMaster (set, "tiny", 3.0));

    const auto jpg = store().getMaster (set, "plain", 1);
    ASSERT_TRUE (jpg.isValid());
    EXPECT_EQ (jpg.getWidth(), 6);
    EXPECT_FALSE (store().getMaster (set, "plain", 0).isValid());
    EXPECT_FALSE (store().getMaster (set, "tiny", 0).isValid());
    EXPECT_FALSE (store().getMaster (set, "broken", 0).isValid());
    EXPECT_FALSE (store().getMaster (set, "nothing", 0).isValid());

    const auto rgbMaster = store().getMaster (set, "rgb", 0);
    ASSERT_TRUE (rgbMaster.isValid());
    EXPECT_EQ (rgbMaster.getFormat(), juce::Image::RGB);
    EXPECT_FALSE (Store::decodeImage ("abcd", 4).isValid());
    // The length of 100 must not be trusted when the pointer is null.
    EXPECT_FALSE (Store::decodeImage (nullptr, 100).isValid());

    // "PNG" in bytes 1-3 behind a wrong first byte once went to a loader
    // that ends the process on PNG errors.
    auto png = encode (rgb, juce::PNGImageFormat());
    png[0] = '\x01';
    EXPECT_FALSE (Store::decodeImage (png.data(), (int) png.size()).isValid());
}

//==============================================================================
TEST (ArtStore, CachesStayWhileAnyUserLivesAndEmptyWithTheLast)
{
    const auto& f = family();
    // The steps below rest on this test holding the last user, so an editor left by another test
    // would spoil them.
    ASSERT_EQ (getLiveEditorCount(), 0);

    auto processor = std::make_unique<VelmoraAudioProcessor>();
    // Puts something in the cache first; without it, the later check for zero bytes would prove
    // nothing.
    ASSERT_TRUE (store().getMaster (f, "lamp_body", 1).isValid());
    {
        VelmoraAudioProcessorEditor editor (*processor);
        EXPECT_EQ (getLiveEditorCount(), 1);
    }
    EXPECT_GT (store().getMasterCacheBytes(), 0) << "the processor still lives";

    // Jobs the window queued and that are running when the last user goes
    // may still fill the caches after the trim: let them finish first.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([]
                                                     { return store().getQueuedKeyCount() == 0 && store().getDeferredJobCount() == 0
                                                              && store().getDecodeRequestKeys().empty(); },
                                                     5000));

    // The last user goes on another thread: the trim arrives as a message.
    std::thread ([&processor]
                 { processor.reset(); })
        .join();
    // The thread has ended, but its message is handled only while the loop runs, so the bytes
    // cannot be checked straight after join.
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([]
                                                     { return store().getMasterCacheBytes() == 0; },
                                                     2000));
    EXPECT_EQ (store().getPatchCacheBytes(), 0);
    EXPECT_EQ (store().getNativeCopiesBytes(), 0);
}

//==============================================================================
/** A renderer's own image type, as a hardware renderer would prefer it. */
struct FakeNativeType : juce::SoftwareImageType
{
    // Everything else is inherited, so copies are ordinary software images whose pixels can be
    // compared, and the ID alone marks the type as a different one.
    int getTypeID() const override { return 77; }
};

TEST (ArtStore, ArtDrawsPixelForPixelAtItsScaleAndConvertsOncePerImage)
{
    juce::Image art (juce::Image::ARGB, 6, 6, true);
    // No two pixels have the same colour, so a picture shifted, flipped or blended by a single
    // pixel fails the comparison.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            art.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 40), (juce::uint8) (y * 40), 200));

    // At the context's own scale every art pixel lands on one device pixel.
    juce::Image target (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        // The position is in device pixels and is not scaled by the transform: the loop below
        // finds the art at (4, 6), not at (8, 12).
        drawArtImage (g, art, 2.0f, 4.0f, 6.0f);
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ (target.getPixelAt (x + 4, y + 6), art.getPixelAt (x, y)) << x << "," << y;

    // At another scale it goes through the transform.
    juce::Image scaled (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (scaled);
        g.addTransform (juce::AffineTransform::scale (2.5f));
        drawArtImage (g, art, 2.0f, 0.0f, 0.0f);
    }
    // Art made for 2.0 and drawn at 2.5 grows by 1.25, so 6 pixels cover 7.5: pixel 7 is partly
    // covered and pixel 8 not at all.
    EXPECT_GT (scaled.getPixelAt (7, 7).getAlpha(), 0) << "6 art pixels at 1.25 each";
    EXPECT_EQ (scaled.getPixelAt (8, 8).getAlpha(), 0);

    // The software renderer draws art as it is; another type converts once.
    juce::Image canvas (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (canvas);
    EXPECT_EQ (store().imageForContext (g, art).getPixelData(), art.getPixelData());

    FakeNativeType fake;
    // The lambda refers to the local fake, so the hook must be cleared before this test returns.
    Store::preferredImageTypeHook = [&fake] (juce::Graphics&)
    { return &fake; };
    store().clearCaches();

    const auto copy = store().imageForContext (g, art);
    EXPECT_NE (copy.getPixelData(), art.getPixelData());
    EXPECT_EQ (store().imageForContext (g, art).getPixelData(), copy.getPixelData()) << "converted once";
    EXPECT_EQ (store().getNativeCopiesCount(), 1u);
    EXPECT_EQ (store().getNativeCopiesBytes(), 6 * 6 * 4);

    // 96 MiB: 4096 x 2048 ARGB is 32 MiB, so the fourth pushes the oldest out.
    std::vector<juce::Image> big;
    for (int i = 0; i < 4; ++i)
    {
        // The vector keeps the sources alive, so the pixels of one cannot be freed and their
        // address reused by the next.
        big.emplace_back (juce::Image::ARGB, 4096, 2048, false);
        store().imageForContext (g, big.back());
    }
    EXPECT_EQ (store().getNativeCopiesCount(), 3u);
    // 3 * 32 MiB is exactly the limit of 96 MiB, which is still allowed. The 144 bytes of the
    // small copy above no longer fit and are gone as well.
    EXPECT_EQ (store().getNativeCopiesBytes(), 3 * 33554432);

    juce::Image huge (juce::Image::ARGB, 8192, 4096, false); // 128 MiB alone
    store().imageForContext (g, huge);
    // An image larger than the whole limit pushes out the others but is itself kept, so the copy
    // just made is not thrown away.
    EXPECT_EQ (store().getNativeCopiesCount(), 1u);

    Store::preferredImageTypeHook = nullptr;
    store().clearCaches();
}

TEST (ArtStore, TheDisplayScaleIsNeverBelowOne)
{
    juce::Component component;
    component.setTransform (juce::AffineTransform::scale (0.5f));
    // A transform of 0.5 would take the scale below one. The null case below shows that a
    // component is not required.
    EXPECT_GE (getArtDisplayScale (&component), 1.0f);
    EXPECT_GE (getArtDisplayScale (nullptr), 1.0f);
}

TEST (ArtStore, AContactSheetOfEveryMaster)
{
    const auto& f = family();
    const auto& v = product();
    std::vector<juce::Image> masters;

    for (const auto* set : { &f, &v })
        for (int i = 0; i < set->table.count; ++i)
        {
            const juce::String file (set->table.fileNames[i]);
            // One picture per stem is enough, so the x36 files and the contract are passed over.
            // The suffix _x2.png has 7 characters, and dropping them leaves the stem that
            // getMaster expects.
            if (file.endsWith ("_x2.png"))
                masters.push_back (store().getMaster (*set, file.dropLastCharacters (7), 0));
        }

    // 20 knob masters, 4 for the lamp and head key, and 32 crops: half of the 112 decoded in the
    // size test.
    ASSERT_EQ (masters.size(), 56u);

    // Laid out in rows first, so the sheet is as tall as it needs.
    std::vector<juce::Point<int>> places;
    int x = 8, y = 8, rowHeight = 0;
    for (const auto& image : masters)
    {
        // 1592 is the sheet width of 1600 less a margin of 8. A picture that would cross it starts
        // a new row below the tallest one of the current row.
        if (x + image.getWidth() > 1592)
        {
            x = 8;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        places.push_back ({ x, y });
        x += image.getWidth() + 8;
        rowHeight = juce::jmax (rowHeight, image.getHeight());
    }

    juce::Image sheet (juce::Image::ARGB, 1600, y + rowHeight + 8, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff30333a));
    for (size_t i = 0; i < masters.size(); ++i)
        g.drawImageAt (masters[i], places[i].x, places[i].y);

    EXPECT_TRUE (velmora::test::writePng (sheet, "art-contact-sheet"));
}
} // namespace
