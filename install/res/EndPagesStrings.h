// String ids of the end-of-install pages: the completion page and the restore-security page.
#pragma once

#define IDS_SETUP_COMPLETE_TITLE 2056
#define IDS_RESTART_BROWSER_CAPTION 2061
#define IDS_RESTART_BROWSER_QUESTION 2062
#define IDS_UPDATE_SETTINGS_URL 2063
#define IDS_SETUP_COMPLETE_SPONSOR_ADDON 2064
#define IDS_SETUP_COMPLETE_SPONSOR_SOFTWARE 2065
#define IDS_RESTORE_PROMPTS_URL 6006
