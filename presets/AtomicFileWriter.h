#pragma once

#include "presets/FileMover.h"

#include <string_view>

namespace tarvel::presets
{
/** Makes target hold exactly bytes, never leaving a half-written or empty file.

    The bytes go into a fresh, uniquely named sibling that is flushed to the
    disk and then moved over the target in one step. A move that fails is
    retried five times after pauses of 15, 30, 60, 120 and 240 ms; after that
    the old file is swapped out of the way through a backup sibling and put
    back if the new one still cannot take its place. The target's folder and
    its missing parents are created. No temporary sibling survives the call.

    @returns true when the target now holds the bytes and the move has
             reached the disk; false leaves the target unchanged (or, only
             when even putting the old file back failed, the old content
             under the backup sibling's name), except when the folder could
             not be flushed after the move: the target then holds the bytes,
             but the write is not known to have reached the disk. Never throws.
*/
bool replaceFileAtomically (std::string_view targetPath, std::string_view bytes);

/** The same, with the moves, flushes and pauses made through mover. */
bool replaceFileAtomically (std::string_view targetPath, std::string_view bytes, FileMover& mover);
} // namespace tarvel::presets
