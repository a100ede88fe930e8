// The captions and control texts of the dialog templates in every UI language but US English.
#include "res/DialogTexts.h"

#include "res/resource.h"

#include "WinUser.h"

#define CAPTION(dialog, text) {dialog, kDialogCaption, u"" text},
#define TEXT(dialog, control, text) {dialog, control, u"" text},

// In the order in which the installer's UI locales are offered.
const std::vector<InstallerDialogTexts> &installerDialogTexts() {
    // clang-format off
    static const std::vector<InstallerDialogTexts> tables = {
#include "DialogTextList.inc" // one entry per language of WPX_UI_LANGUAGES (res/CMakeLists.txt)
    };
    // clang-format on
    return tables;
}

#undef CAPTION
#undef TEXT

wpx::DialogTemplate translatedDialog(const wpx::DialogTemplate &dialog,
                                     const std::vector<DialogText> &texts) {
    wpx::DialogTemplate translated = dialog;
    for (const DialogText &text : texts) {
        if (text.dialog != dialog.id)
            continue;
        if (text.control == kDialogCaption)
            translated.caption = text.text;
        for (wpx::DialogControl &control : translated.controls)
            if (control.id == text.control)
                control.text = text.text;
    }
    return translated;
}
