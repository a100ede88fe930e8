// wpxbrowser.exe: the machine's stand-in web browser. "wpxbrowser <address>" opens the address: it
// records it in the UI transcript (kind "WebBrowser", the address as text), shows it on the terminal
// display when that is on, and ends with 0; without an address it ends with 1. It fetches nothing.
// wpxmachine places it on a machine whose profile asks for it (StandInBrowser=1) and associates
// .html files with it, so that the machine's default browser is this program.
#include "Windows.h"
#include "WpxMachineControl.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: wpxbrowser <address>\n");
        ExitProcess(1);
    }
    std::string address = argv[1];
    for (int i = 2; i < argc; ++i)
        address += std::string(" ") + argv[i];
    // The transcript keeps the address as given; the display shows its control characters visibly.
    wpx::UiRecord record;
    record.kind = "WebBrowser";
    record.text = address;
    wpx::display().record(record);
    wpx::display().say(wpx::fillText(wpx::displayTexts().webBrowser, {address}));
    ExitProcess(0);
}
