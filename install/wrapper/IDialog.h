// A page that can be shown by itself: the end-of-install panes run each of their pages through it.
#pragma once

class IDialog {
public:
    // Runs the page modally over the current active window with its own template; the end code.
    virtual int Show() = 0;

protected:
    ~IDialog() = default;
};
