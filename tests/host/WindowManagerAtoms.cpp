/*
 * Interns a fixed list of atoms on a private X connection that stays open for the object's life;
 * with no display it does nothing.
 */
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* x = XOpenDisplay (nullptr);
    if (x == nullptr)
        return;

    const char* const names[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
    };
    for (const auto* name : names)
        XInternAtom (x, name, False);
    // Waits until the server has handled every request, so the atoms exist before the constructor
    // returns.
    XSync (x, False);
    display = x;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
