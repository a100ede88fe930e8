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
        {0x0804, "zh_CN", {
#include "dialogs/zh_CN.inc"
         }},
        {0x0411, "ja", {
#include "dialogs/ja.inc"
         }},
        {0x0404, "zh_TW", {
#include "dialogs/zh_TW.inc"
         }},
        {0x0407, "de", {
#include "dialogs/de.inc"
         }},
        {0x040A, "es", {
#include "dialogs/es.inc"
         }},
        {0x040C, "fr", {
#include "dialogs/fr.inc"
         }},
        {0x0410, "it", {
#include "dialogs/it.inc"
         }},
        {0x0412, "ko", {
#include "dialogs/ko.inc"
         }},
        {0x0416, "pt_BR", {
#include "dialogs/pt_BR.inc"
         }},
        {0x041D, "sv", {
#include "dialogs/sv.inc"
         }},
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
