// String ids of the download page and the download worker.
#pragma once

// Boxes of the download worker (a status without a string of its own shows an empty text; the
// statuses 400 to 505 have texts under their own number).
#define IDS_DL_EXPORT_DENIED 600
#define IDS_DL_SERVER_ERROR 602
#define IDS_DL_EXPORT_CONTROL_CAPTION 700
#define IDS_DL_SERVER_PROBLEM_CAPTION 702

// The download page.
#define IDS_DL_ERROR_CAPTION 2004
#define IDS_DL_CANNOT_DOWNLOAD 2005
#define IDS_DL_TIME_LEFT_HOURS 2007
#define IDS_DL_TIME_LEFT_HOUR 2008
#define IDS_DL_TIME_LEFT_MINUTES 2009
#define IDS_DL_TIME_LEFT_SECONDS 2010
#define IDS_DL_CONFIG_SYNTAX_CAPTION 2011
// SHA-256 of the banner picture published for the language, as 64 lower-case hexadecimal digits.
#define IDS_DL_BANNER_DIGEST 4008
