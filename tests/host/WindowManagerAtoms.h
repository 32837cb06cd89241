#pragma once

/** Creates, on the X display, the atoms a window manager would have created, and keeps its own
    connection open so that the server keeps them.

    Xvfb runs without a window manager, so atoms such as WM_PROTOCOLS do not exist until some
    client creates them. JUCE 7 looks them up without creating them and then sets WM_PROTOCOLS on
    every top-level window regardless, which is a fatal X error when the atom is missing. The
    host's editor windows need them before JUCE first opens the display. Does nothing when there
    is no display. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};
