// The texts the machine itself draws on its standard windows (message box buttons, the folder
// browser), in the user's UI language: the language of GetUserDefaultUILanguage, else one of its
// neutral parent, else US English. A label marks its accelerator with '&' as Windows does; the key a
// person types on the terminal display is that letter, or, for a button without one (OK, Cancel),
// the key of the table.
#pragma once

#include "WinLocale.h"
#include "WinTypes.h"

#include <string>
#include <vector>

// The answers of message boxes and dialogs, one per button.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

namespace wpx {

struct ButtonText {
    std::string label; // as shown: without the '&' ("Ja", "はい(Y)")
    std::string key;   // lower case ("j", "y")
};

// A message box button (IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO) in the language.
ButtonText boxButtonText(int button, LANGID language);
ButtonText boxButtonText(int button);
// The folder browser's caption.
std::string browseForFolderCaption(LANGID language);
std::string browseForFolderCaption();
// The languages the machine has these texts in.
std::vector<LANGID> userTextLanguages();

} // namespace wpx
