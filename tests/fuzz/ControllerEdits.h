#pragma once

#include <cstdint>

namespace velmora::fuzz
{
/** The first byte of a controller fuzz input that makes the rest a list of
    mapping edits (any byte that is 2 modulo 4). */
constexpr std::uint8_t controllerEditsMode = 2;

/** One mapping edit: the byte that names it (modulo editCount), then the
    bytes it takes. A row byte below 128 is taken modulo the sheet's rows,
    one from 128 on modulo its mapped rows (the first ones). */
enum class ControllerEdit : std::uint8_t
{
    selectRow, ///< row: a click on the row
    learnRow, ///< row: the row's Learn word
    removeRow, ///< row: the row's Remove word, only on a mapped row
    pressKey, ///< key: Return (even) or Delete (odd) in the list
    cancel, ///< the learning row's Cancel word
    sendCc, ///< channel (0-15), controller, value: one control change from the input
    type, ///< field (0 cc, 1 channel, 2 from, 3 to; 4 set: empty), high, low: a number typed over the field
    clickMode, ///< word: 0 "14", 1 "7", 2 "Toggle", 3 "Follow"
    apply, ///< the Apply word
    editCount
};

/** The most edits one input makes; bytes after them are left unread. */
constexpr int maximumEdits = 16;
} // namespace velmora::fuzz
