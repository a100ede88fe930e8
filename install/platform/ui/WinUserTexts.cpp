#include "WinUserTexts.h"

#include "WinLocale.h"

#include <cctype>

namespace {

// Button labels with their accelerators marked by '&'; OK and Cancel have none, and take the keys
// given beside them.
struct Texts {
    LANGID language;
    const char *ok, *okKey, *cancel, *cancelKey, *abort, *retry, *ignore, *yes, *no;
    const char *browseCaption;
};

// One row per language of the installer's string tables, English first (the fallback).
const Texts kTexts[] = {
    {0x0409, "OK", "o", "Cancel", "c", "&Abort", "&Retry", "&Ignore", "&Yes", "&No", "Browse For Folder"},
    {0x0407, "OK", "o", "Abbrechen", "a", "&Abbrechen", "&Wiederholen", "&Ignorieren", "&Ja", "&Nein",
     "Ordner suchen"},
    {0x040A, "Aceptar", "a", "Cancelar", "c", "&Anular", "&Reintentar", "&Omitir", "&S\u00ed", "&No",
     "Buscar carpeta"},
    {0x040C, "OK", "o", "Annuler", "a", "&Abandonner", "&R\u00e9essayer", "&Ignorer", "&Oui", "&Non",
     "Rechercher un dossier"},
    {0x0410, "OK", "o", "Annulla", "a", "&Interrompi", "&Riprova", "I&gnora", "&S\u00ec", "&No",
     "Cerca cartella"},
    {0x0416, "OK", "o", "Cancelar", "c", "&Anular", "&Repetir", "&Ignorar", "&Sim", "&N\u00e3o",
     "Procurar Pasta"},
    {0x041D, "OK", "o", "Avbryt", "a", "&Avbryt", "&F\u00f6rs\u00f6k igen", "&Ignorera", "&Ja", "&Nej",
     "Bl\u00e4ddra efter mapp"},
    {0x0411, "OK", "o", "\u30ad\u30e3\u30f3\u30bb\u30eb", "c", "\u4e2d\u6b62(&A)", "\u518d\u8a66\u884c(&R)",
     "\u7121\u8996(&I)", "\u306f\u3044(&Y)", "\u3044\u3044\u3048(&N)",
     "\u30d5\u30a9\u30eb\u30c0\u30fc\u306e\u53c2\u7167"},
    {0x0412, "\ud655\uc778", "o", "\ucde8\uc18c", "c", "\uc911\ub2e8(&A)", "\ub2e4\uc2dc \uc2dc\ub3c4(&R)",
     "\ubb34\uc2dc(&I)", "\uc608(&Y)", "\uc544\ub2c8\uc694(&N)", "\ud3f4\ub354 \ucc3e\uc544\ubcf4\uae30"},
    {0x0804, "\u786e\u5b9a", "o", "\u53d6\u6d88", "c", "\u4e2d\u6b62(&A)", "\u91cd\u8bd5(&R)",
     "\u5ffd\u7565(&I)", "\u662f(&Y)", "\u5426(&N)", "\u6d4f\u89c8\u6587\u4ef6\u5939"},
    {0x0404, "\u78ba\u5b9a", "o", "\u53d6\u6d88", "c", "\u4e2d\u6b62(&A)", "\u91cd\u8a66(&R)",
     "\u7565\u904e(&I)", "\u662f(&Y)", "\u5426(&N)", "\u700f\u89bd\u8cc7\u6599\u593e"},
};

// The row of the language, of a language with the same neutral parent, else English.
const Texts &textsOf(LANGID language) {
    for (const Texts &texts : kTexts)
        if (texts.language == language)
            return texts;
    for (const Texts &texts : kTexts)
        if (wpx::neutralLanguage(texts.language) == wpx::neutralLanguage(language))
            return texts;
    return kTexts[0];
}

wpx::ButtonText buttonText(const char *label, const char *key = "") {
    wpx::ButtonText text;
    const std::string marked = label;
    const size_t amp = marked.find('&');
    if (amp == std::string::npos || amp + 1 >= marked.size()) {
        text.label = marked;
        text.key = key;
        return text;
    }
    text.label = marked.substr(0, amp) + marked.substr(amp + 1);
    text.key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(marked[amp + 1]))));
    return text;
}

} // namespace

namespace wpx {

ButtonText boxButtonText(int button, LANGID language) {
    const Texts &texts = textsOf(language);
    switch (button) {
    case IDOK:
        return buttonText(texts.ok, texts.okKey);
    case IDCANCEL:
        return buttonText(texts.cancel, texts.cancelKey);
    case IDABORT:
        return buttonText(texts.abort);
    case IDRETRY:
        return buttonText(texts.retry);
    case IDIGNORE:
        return buttonText(texts.ignore);
    case IDYES:
        return buttonText(texts.yes);
    default:
        return buttonText(texts.no);
    }
}

ButtonText boxButtonText(int button) {
    return boxButtonText(button, GetUserDefaultUILanguage());
}

std::string browseForFolderCaption(LANGID language) {
    return textsOf(language).browseCaption;
}

std::string browseForFolderCaption() {
    return browseForFolderCaption(GetUserDefaultUILanguage());
}

std::vector<LANGID> userTextLanguages() {
    std::vector<LANGID> languages;
    for (const Texts &texts : kTexts)
        languages.push_back(texts.language);
    return languages;
}

} // namespace wpx
