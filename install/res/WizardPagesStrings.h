// String ids of the wizard pages (the welcome, destination-folder, connection-error, incomplete and
// splash pages).
#pragma once

#define IDS_DOWNLOAD_HELP_URL 2034
#define IDS_LICENSE_URL 2035
#define IDS_DATA_COLLECTION_URL 2036
#define IDS_WELCOME_TITLE 2037
#define IDS_WELCOME_TEXT 2039
#define IDS_CANCEL_QUESTION 2042
#define IDS_SETUP_CAPTION 2043
#define IDS_CHANGE_FOLDER_TITLE 2046
#define IDS_HELP_CENTER_URL 3070
#define IDS_ERROR_CODE 3072
