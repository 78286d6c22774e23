#pragma once

namespace velmora::test
{
/** Moves the display's pointer as an input device would: from a connection
    of its own, flushed and synchronised before returning, so the app under
    test receives the enter and motion events at once. False without a display. */
bool movePointerTo (int screenX, int screenY);
} // namespace velmora::test
