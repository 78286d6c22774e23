#pragma once

#include <sys/types.h>

#include <utility>
#include <vector>

namespace velmora::test
{
/** Keeps the atoms of a window manager's close request alive on the display.

    An app reads those atoms once, at start-up, and only if they already exist.
    Without a window manager nobody creates them, and a display server forgets
    them when its last client goes, so hold one of these (it stays connected)
    from before the app starts until it has been closed.
*/
class CloseRequestAtoms
{
public:
    CloseRequestAtoms();
    ~CloseRequestAtoms();

    bool isValid() const noexcept { return display != nullptr; }

private:
    void* display = nullptr;
};

/** True when the display shows a top-level window that belongs to the process
    (by its _NET_WM_PID). False without a display. */
bool hasTopLevelWindowOf (pid_t process);

/** The sizes of the process's top-level windows, as width and height. */
std::vector<std::pair<int, int>> topLevelWindowSizesOf (pid_t process);

/** Asks each top-level window of the process to close, as a window manager's
    close button does (WM_DELETE_WINDOW). False when there was none. */
bool askTopLevelWindowsOfToClose (pid_t process);
} // namespace velmora::test
