// English strings of the end-of-install pages, added to the program's string tables before main
// runs.
#include "EndPagesStrings.h"

#include "WinUser.h"

#include <map>
#include <string>

namespace {

std::map<UINT, std::u16string> englishStrings() {
    // The plain title repeats the text of control 3037 in the completion page's template
    // (Dialogs.cpp), so new wording has to go into both. The two sponsor titles are alternatives
    // to it, each a whole sentence, so that a translation need not be pieced together.
    return {
        {IDS_SETUP_COMPLETE_TITLE, u"You have successfully installed Orvik"},
        {IDS_RESTART_BROWSER_CAPTION, u"Orvik Setup - Restart Browser"},
        {IDS_RESTART_BROWSER_QUESTION, u"Restart browser to complete installation. \n\nIf you do not restart "
                                       u"your browser now, the installation "
                                       u"will not complete until the next time you restart your computer. "
                                       u"\n\nSave your work. Then click OK "
                                       u"to restart your browser now"},
        {IDS_UPDATE_SETTINGS_URL, u"https://www.orvik.com/en/download/help/update_settings.html"},
        {IDS_SETUP_COMPLETE_SPONSOR_ADDON,
         u"You have successfully installed Orvik and the sponsor's browser add-on"},
        {IDS_SETUP_COMPLETE_SPONSOR_SOFTWARE,
         u"You have successfully installed Orvik and the sponsor's software"},
        {IDS_RESTORE_PROMPTS_URL, u"https://www.orvik.com/en/download/help/restore_security_prompts.html"},
    };
}

// Runs once during static initialization, before main; the order relative to the other string
// files is not fixed by the language, so ids should stay distinct between them.
const bool kRegistered = [] {
    wpx::registerStringTable(0x0409, englishStrings());
    return true;
}();

} // namespace
