// The dialog templates of the installer's pages in every UI language: US English is the templates
// themselves (Dialogs.cpp); every other language replaces their caption and control texts with those
// of its file dialogs/<name>.inc.
#pragma once

#include "WinDialog.h"

#include <string>
#include <vector>

// The control id that names a dialog's caption in the text tables.
const int kDialogCaption = -1;

struct DialogText {
    int dialog;  // template id
    int control; // control id, or kDialogCaption
    std::u16string text;
};

struct InstallerDialogTexts {
    WORD language;    // Windows language id, such as 0x0407
    const char *name; // the file's name without ".inc"
    std::vector<DialogText> texts;
};

// The US English templates.
std::vector<wpx::DialogTemplate> englishDialogTemplates();
// The texts of every language but US English.
const std::vector<InstallerDialogTexts> &installerDialogTexts();
// The template with the texts of the table that has its dialog's id; others stay as they are.
wpx::DialogTemplate translatedDialog(const wpx::DialogTemplate &dialog, const std::vector<DialogText> &texts);
