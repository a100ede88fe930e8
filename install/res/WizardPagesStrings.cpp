// English strings of the wizard pages, registered before main runs.
#include "WizardPagesStrings.h"

#include "WinUser.h"

namespace {

// Registered by the initializer during static initialization, so the pages can look the texts up
// as soon as main runs.
const bool kRegistered = [] {
    // IDS_CANCEL_QUESTION takes one string and IDS_ERROR_CODE one integer; a translation must keep
    // these specifiers. The line break in IDS_CHANGE_FOLDER_TITLE separates a heading from its
    // explanation. IDS_DOWNLOAD_HELP_URL is also written out in the connection-error template
    // (Dialogs.cpp), so both change together.
    wpx::registerStringTable(
        0x0409, {
                    {IDS_DOWNLOAD_HELP_URL, u"http://www.orvik.com/en/download/help/connection.xml"},
                    {IDS_LICENSE_URL, u"http://www.orvik.com/en/download/license.xml"},
                    {IDS_DATA_COLLECTION_URL, u"http://www.orvik.com/en/download/privacy.xml"},
                    {IDS_WELCOME_TITLE, u"Welcome to Orvik"},
                    {IDS_WELCOME_TEXT,
                     u"Orvik lets you run the applications and games you use every day, on any "
                     u"computer. This installer downloads the latest Orvik runtime and sets it up for "
                     u"you; it keeps itself up to date with the newest performance and security "
                     u"improvements."},
                    {IDS_CANCEL_QUESTION, u"Are you sure you want to cancel Orvik %s installation?"},
                    {IDS_SETUP_CAPTION, u"Orvik Setup"},
                    {IDS_CHANGE_FOLDER_TITLE,
                     u"Change Destination Folder\nOrvik will be installed in the selected folder."},
                    {IDS_HELP_CENTER_URL, u"http://www.orvik.com/en/download/help/index.xml"},
                    {IDS_ERROR_CODE, u"Error Code: %d"},
                });
    return true;
}();

} // namespace
