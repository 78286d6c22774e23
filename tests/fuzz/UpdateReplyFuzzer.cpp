// An update reply body as the checker reads it off the network, bytes to
// decision: whatever it holds, the answer is no answer or a trimmed text with
// a download wherever there is a page, and the same bytes decide the same.

#include "FuzzSupport.h"

#include "updates/Checker.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using tarvel::updates::Checker;
    using velmora::fuzz::require;

    // The checker reads at most this much.
    if (size > (std::size_t) Checker::bodyLimit)
        return 0;

    const juce::MemoryBlock body (data, size);
    const auto info = Checker::parseReply (body, "Vlm1", "1.0.0");

    if (info.latest.isEmpty())
    {
        require (info.page.isEmpty() && info.download.isEmpty(), "a reply with no answer still gave a page");
        return 0;
    }

    require (info.latest == info.latest.trim(), "the answer keeps blanks around it");
    require (info.download.isNotEmpty() || info.page.isEmpty(), "a page without a download");

    const auto again = Checker::parseReply (body, "Vlm1", "1.0.0");
    require (again.latest == info.latest && again.page == info.page && again.download == info.download, "the same bytes decided differently");
    return 0;
}
