/*
 * Supplies the words a user reads on message boxes, the folder-browsing window and the terminal
 * display, in the installer's languages. Two constant tables hold the words: one for button labels
 * and the folder caption, one for the display's messages. Lookups try the exact language first,
 * then a row with the same neutral parent, then the English first row, so a language without a row
 * still gets text. Button labels are then split into a plain label and the key to type. The
 * overloads without a language ask for the user's UI language on each call and pass it on, so
 * nothing is cached here and no state changes.
 */
#include "WinUserTexts.h"

#include "WinDisplayDriver.h"
#include "WinLocale.h"
#include "WinMachineUtil.h"

namespace {

// Button labels with their accelerators marked by '&'; OK and Cancel have none, and take the keys
// given beside them.
struct Texts {
    // Rows are filled by position, so the order of the members here is the order of the values in
    // each row of kTexts. The members after the language are plain pointers that are turned into
    // std::string without a null check, so a row that stops early would leave null pointers and
    // break the first call that reads them.
    LANGID language;
    // The letters must differ within one box, not across the whole row. German uses "a" for both
    // Cancel and Abort, which works because buttonsOf in WinUser.cpp puts no Cancel button on the
    // abort, retry, ignore box. Italian marks the "g" of "I&gnora" because "&Interrompi" in the
    // same box already takes "i".
    const char *ok, *okKey, *cancel, *cancelKey, *abort, *retry, *ignore, *yes, *no;
    // A window caption rather than a button label: it is handed out as it stands, without going
    // through buttonText, so an '&' in it would stay visible.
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

// The words of the terminal display and of the standard windows on it, one row per language of the
// table above and in the same order, each written as that language's own software speaks to a user.
struct DisplayRow {
    // Compared in displayTexts just as Texts::language is in textsOf. The two tables are searched
    // separately, so a new language needs a row in both; with a row in one alone, buttons and
    // display messages could appear in different languages.
    LANGID language;
    // Filled by position from 24 strings in each row. Two strings in the wrong order still compile
    // and simply show the wrong message, so a new member of DisplayTexts needs its string at the
    // same place in every row.
    wpx::DisplayTexts texts;
};

// The markers %1, %2 and %3 stand for the same value in every row, while their place in the
// sentence may change: English has "%1 elapsed", Japanese puts the marker last. A translation may
// move a marker but must keep its number. Some long messages are two adjacent literals that the
// compiler joins, such as the Spanish one ending in "de " and "control"; a comma between them
// would make two entries and shift all later ones, and a comma lost between two messages would
// merge them.
const DisplayRow kDisplayTexts[] = {
    {0x0409,
     {"Return",
      "Ctrl-C",
      "Esc",
      "%1: %2",
      "(type one of the keys in brackets)",
      "%1 elapsed",
      "Working...",
      "(Ctrl-C: nothing can be closed now)",
      "(%1: \"%2\" cannot be closed now)",
      "(%1 ended: exit code %2)",
      "(%1 ended: exit code %2; logs: %3)",
      "The terminal display is off: no terminal (%1).",
      "close the window",
      "link: %1",
      "click: %1",
      "edit: %1  (type the key, a blank and the new text)",
      "%1: type the folder's path, such as C:\\Folder",
      "%1 cannot be chosen: this machine has no drive %2 (its drives: %3)",
      "%1 cannot be chosen: it is not the full path of a folder, such as C:\\Folder",
      "%1 cannot be chosen: a folder's name cannot hold < > : \" | ? * / or control characters",
      "%1 cannot be chosen: . and .. are not names of folders",
      "%1 cannot be chosen: it has an empty folder name",
      "screenshot: %1",
      "web browser: %1"}},
    {0x0407,
     {"Eingabe",
      "Strg+C",
      "Esc",
      "%1: %2",
      "(Geben Sie eine der Tasten in eckigen Klammern ein.)",
      "%1 vergangen",
      "Wird bearbeitet...",
      "(Strg+C: Zurzeit kann nichts geschlossen werden.)",
      "(%1: „%2“ kann zurzeit nicht geschlossen werden.)",
      "(%1 beendet: Exitcode %2)",
      "(%1 beendet: Exitcode %2; Protokolle: %3)",
      "Die Terminalanzeige ist aus: kein Terminal (%1).",
      "Fenster schließen",
      "Link: %1",
      "Klicken: %1",
      "Bearbeiten: %1  (Taste, Leerzeichen und neuen Text eingeben)",
      "%1: Geben Sie den Pfad des Ordners ein, z. B. C:\\Ordner",
      "%1 kann nicht gewählt werden: Dieser Computer hat kein Laufwerk %2 (vorhandene Laufwerke: %3)",
      "%1 kann nicht gewählt werden: Das ist nicht der vollständige Pfad eines Ordners, z. B. C:\\Ordner",
      "%1 kann nicht gewählt werden: Ordnernamen dürfen weder < > : \" | ? * / noch Steuerzeichen enthalten",
      "%1 kann nicht gewählt werden: . und .. sind keine Ordnernamen",
      "%1 kann nicht gewählt werden: Der Pfad enthält einen leeren Ordnernamen",
      "Bildschirmfoto: %1",
      "Webbrowser: %1"}},
    {0x040A,
     {"Entrar",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(escriba una de las teclas que aparecen entre corchetes)",
      "%1 transcurrido",
      "Procesando...",
      "(Ctrl+C: ahora no hay nada que se pueda cerrar)",
      "(%1: ahora no se puede cerrar \"%2\")",
      "(%1 ha finalizado: código de salida %2)",
      "(%1 ha finalizado: código de salida %2; registros: %3)",
      "La pantalla del terminal está desactivada: no hay ningún terminal (%1).",
      "cerrar la ventana",
      "vínculo: %1",
      "clic: %1",
      "editar: %1  (escriba la tecla, un espacio y el texto nuevo)",
      "%1: escriba la ruta de la carpeta, por ejemplo C:\\Carpeta",
      "No se puede elegir %1: este equipo no tiene la unidad %2 (sus unidades: %3)",
      "No se puede elegir %1: no es la ruta completa de una carpeta, por ejemplo C:\\Carpeta",
      "No se puede elegir %1: el nombre de una carpeta no puede contener < > : \" | ? * / ni caracteres de "
      "control",
      "No se puede elegir %1: . y .. no son nombres de carpeta",
      "No se puede elegir %1: contiene un nombre de carpeta vacío",
      "captura de pantalla: %1",
      "explorador web: %1"}},
    {0x040C,
     {"Entrée",
      "Ctrl+C",
      "Échap",
      "%1 : %2",
      "(tapez l'une des touches indiquées entre crochets)",
      "%1 écoulé",
      "Traitement en cours...",
      "(Ctrl+C : rien ne peut être fermé pour l'instant)",
      "(%1 : impossible de fermer « %2 » pour l'instant)",
      "(%1 s'est terminé : code de sortie %2)",
      "(%1 s'est terminé : code de sortie %2 ; journaux : %3)",
      "L'affichage sur le terminal est désactivé : aucun terminal (%1).",
      "fermer la fenêtre",
      "lien : %1",
      "clic : %1",
      "modifier : %1  (tapez la touche, un espace et le nouveau texte)",
      "%1 : tapez le chemin du dossier, par exemple C:\\Dossier",
      "Impossible de choisir %1 : cet ordinateur n'a pas de lecteur %2 (ses lecteurs : %3)",
      "Impossible de choisir %1 : ce n'est pas le chemin complet d'un dossier, par exemple C:\\Dossier",
      "Impossible de choisir %1 : un nom de dossier ne peut contenir ni < > : \" | ? * / ni caractères de "
      "contrôle",
      "Impossible de choisir %1 : . et .. ne sont pas des noms de dossier",
      "Impossible de choisir %1 : le chemin contient un nom de dossier vide",
      "capture d'écran : %1",
      "navigateur web : %1"}},
    {0x0410,
     {"INVIO",
      "CTRL+C",
      "ESC",
      "%1: %2",
      "(digitare uno dei tasti indicati tra parentesi quadre)",
      "%1 trascorsi",
      "Elaborazione in corso...",
      "(CTRL+C: al momento non è possibile chiudere nulla)",
      "(%1: al momento non è possibile chiudere \"%2\")",
      "(%1 terminato: codice di uscita %2)",
      "(%1 terminato: codice di uscita %2; log: %3)",
      "La visualizzazione sul terminale è disattivata: nessun terminale (%1).",
      "chiudi la finestra",
      "collegamento: %1",
      "clic: %1",
      "modifica: %1  (digitare il tasto, uno spazio e il nuovo testo)",
      "%1: digitare il percorso della cartella, ad esempio C:\\Cartella",
      "Impossibile scegliere %1: il computer non dispone dell'unità %2 (unità disponibili: %3)",
      "Impossibile scegliere %1: non è il percorso completo di una cartella, ad esempio C:\\Cartella",
      "Impossibile scegliere %1: il nome di una cartella non può contenere < > : \" | ? * / o caratteri di "
      "controllo",
      "Impossibile scegliere %1: . e .. non sono nomi di cartella",
      "Impossibile scegliere %1: il percorso contiene un nome di cartella vuoto",
      "schermata: %1",
      "browser Web: %1"}},
    {0x0416,
     {"Enter",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(digite uma das teclas mostradas entre colchetes)",
      "%1 decorrido",
      "Processando...",
      "(Ctrl+C: não há nada que possa ser fechado agora)",
      "(%1: não é possível fechar \"%2\" agora)",
      "(%1 foi encerrado: código de saída %2)",
      "(%1 foi encerrado: código de saída %2; logs: %3)",
      "A exibição no terminal está desativada: não há terminal (%1).",
      "fechar a janela",
      "link: %1",
      "clique: %1",
      "editar: %1  (digite a tecla, um espaço e o novo texto)",
      "%1: digite o caminho da pasta, por exemplo C:\\Pasta",
      "Não é possível escolher %1: este computador não tem a unidade %2 (unidades existentes: %3)",
      "Não é possível escolher %1: não é o caminho completo de uma pasta, por exemplo C:\\Pasta",
      "Não é possível escolher %1: o nome de uma pasta não pode conter < > : \" | ? * / nem caracteres de "
      "controle",
      "Não é possível escolher %1: . e .. não são nomes de pasta",
      "Não é possível escolher %1: o caminho contém um nome de pasta vazio",
      "captura de tela: %1",
      "navegador da Web: %1"}},
    {0x041D,
     {"Retur",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(skriv någon av tangenterna inom hakparentes)",
      "%1 har gått",
      "Arbetar...",
      "(Ctrl+C: det finns inget som kan stängas just nu)",
      "(%1: det går inte att stänga \"%2\" just nu)",
      "(%1 avslutades: slutkod %2)",
      "(%1 avslutades: slutkod %2; loggar: %3)",
      "Terminalvisningen är avstängd: ingen terminal (%1).",
      "stäng fönstret",
      "länk: %1",
      "klicka: %1",
      "redigera: %1  (skriv tangenten, ett blanksteg och den nya texten)",
      "%1: skriv sökvägen till mappen, till exempel C:\\Mapp",
      "%1 kan inte väljas: datorn har ingen enhet %2 (enheter som finns: %3)",
      "%1 kan inte väljas: det är inte den fullständiga sökvägen till en mapp, till exempel C:\\Mapp",
      "%1 kan inte väljas: ett mappnamn får inte innehålla < > : \" | ? * / eller styrtecken",
      "%1 kan inte väljas: . och .. är inte namn på mappar",
      "%1 kan inte väljas: sökvägen innehåller ett tomt mappnamn",
      "skärmbild: %1",
      "webbläsare: %1"}},
    {0x0411,
     {"Enter",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(角かっこ内のキーのいずれかを入力してください)",
      "経過時間 %1",
      "処理中...",
      "(Ctrl+C: 現在閉じることのできるものはありません)",
      "(%1: 「%2」は現在閉じることができません)",
      "(%1 が終了しました: 終了コード %2)",
      "(%1 が終了しました: 終了コード %2、ログ: %3)",
      "端末への表示はオフです: 端末がありません (%1)。",
      "ウィンドウを閉じる",
      "リンク: %1",
      "クリック: %1",
      "編集: %1  (キー、空白、新しいテキストの順に入力してください)",
      "%1: フォルダーのパスを入力してください (例: C:\\Folder)",
      "%1 は選択できません: このコンピューターにはドライブ %2 がありません (ドライブ: %3)",
      "%1 は選択できません: フォルダーの完全なパスではありません (例: C:\\Folder)",
      "%1 は選択できません: フォルダー名に < > : \" | ? * / や制御文字は使えません",
      "%1 は選択できません: . と .. はフォルダー名ではありません",
      "%1 は選択できません: 空のフォルダー名が含まれています",
      "スクリーンショット: %1",
      "Web ブラウザー: %1"}},
    {0x0412,
     {"Enter",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(대괄호 안의 키 중 하나를 입력하십시오.)",
      "%1 경과",
      "작업 중...",
      "(Ctrl+C: 지금은 닫을 수 있는 항목이 없습니다.)",
      "(%1: 지금은 \"%2\" 창을 닫을 수 없습니다.)",
      "(%1 종료됨: 종료 코드 %2)",
      "(%1 종료됨: 종료 코드 %2, 로그: %3)",
      "터미널 표시가 꺼져 있습니다: 터미널이 없습니다(%1).",
      "창 닫기",
      "링크: %1",
      "클릭: %1",
      "편집: %1  (키, 공백, 새 텍스트 순서로 입력하십시오.)",
      "%1: 폴더 경로를 입력하십시오(예: C:\\Folder).",
      "%1을(를) 선택할 수 없습니다: 이 컴퓨터에는 %2 드라이브가 없습니다(있는 드라이브: %3).",
      "%1을(를) 선택할 수 없습니다: 폴더의 전체 경로가 아닙니다(예: C:\\Folder).",
      "%1을(를) 선택할 수 없습니다: 폴더 이름에는 < > : \" | ? * / 또는 제어 문자를 사용할 수 없습니다.",
      "%1을(를) 선택할 수 없습니다: . 및 ..은 폴더 이름이 아닙니다.",
      "%1을(를) 선택할 수 없습니다: 경로에 빈 폴더 이름이 있습니다.",
      "스크린샷: %1",
      "웹 브라우저: %1"}},
    {0x0804,
     {"Enter",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(请输入方括号中的一个键)",
      "已用时间 %1",
      "正在处理...",
      "(Ctrl+C: 现在没有可以关闭的窗口)",
      "(%1: 现在无法关闭“%2”)",
      "(%1 已退出: 退出代码 %2)",
      "(%1 已退出: 退出代码 %2；日志: %3)",
      "终端显示已关闭: 没有终端(%1)。",
      "关闭窗口",
      "链接: %1",
      "单击: %1",
      "编辑: %1  (请依次输入键、一个空格和新文本)",
      "%1: 请输入文件夹的路径，例如 C:\\Folder",
      "无法选择 %1: 此计算机没有驱动器 %2 (现有驱动器: %3)",
      "无法选择 %1: 这不是文件夹的完整路径，例如 C:\\Folder",
      "无法选择 %1: 文件夹名称不能包含 < > : \" | ? * / 或控制字符",
      "无法选择 %1: . 和 .. 不是文件夹名称",
      "无法选择 %1: 路径中有空的文件夹名称",
      "屏幕截图: %1",
      "Web 浏览器: %1"}},
    {0x0404,
     {"Enter",
      "Ctrl+C",
      "Esc",
      "%1: %2",
      "(請輸入方括號中的其中一個按鍵)",
      "經過時間 %1",
      "正在處理...",
      "(Ctrl+C: 目前沒有可以關閉的視窗)",
      "(%1: 目前無法關閉「%2」)",
      "(%1 已結束: 結束代碼 %2)",
      "(%1 已結束: 結束代碼 %2；記錄檔: %3)",
      "終端機顯示已關閉: 沒有終端機(%1)。",
      "關閉視窗",
      "連結: %1",
      "按一下: %1",
      "編輯: %1  (請依序輸入按鍵、一個空格和新文字)",
      "%1: 請輸入資料夾的路徑，例如 C:\\Folder",
      "無法選擇 %1: 這部電腦沒有磁碟機 %2 (現有磁碟機: %3)",
      "無法選擇 %1: 這不是資料夾的完整路徑，例如 C:\\Folder",
      "無法選擇 %1: 資料夾名稱不能包含 < > : \" | ? * / 或控制字元",
      "無法選擇 %1: . 和 .. 不是資料夾名稱",
      "無法選擇 %1: 路徑中有空的資料夾名稱",
      "螢幕擷取畫面: %1",
      "網頁瀏覽器: %1"}},
};

// The row of the language, of a language with the same neutral parent, else English.
const Texts &textsOf(LANGID language) {
    // The exact match needs a pass of its own before relatives are considered. In a single pass,
    // an earlier row with the same neutral parent could win over the language's own row further
    // down; 0x0404, the last row, is found here whatever stands before it.
    for (const Texts &texts : kTexts)
        if (texts.language == language)
            return texts;
    // If several rows share the neutral parent, the earliest one wins, so the order of the rows
    // can decide which variant a regional language gets.
    for (const Texts &texts : kTexts)
        if (wpx::neutralLanguage(texts.language) == wpx::neutralLanguage(language))
            return texts;
    // Reached when no row is related: 0x0419 (Russian), for example, gets row 0, which is 0x0409.
    // English must therefore stay first. The reference points into a constant table that lives as
    // long as the program, so callers may keep it.
    return kTexts[0];
}

// Splits a marked label into the text to show and the key to type. "I&gnora" has its '&' at index
// 1 and gives the label "Ignora" and the key "g"; "&Yes" gives "Yes" and "y". The key argument
// counts only for a label without a usable mark and is ignored otherwise.
wpx::ButtonText buttonText(const char *label, const char *key = "") {
    wpx::ButtonText text;
    const std::string marked = label;
    // Only the first '&' is looked at. A doubled "&&" is not an escape here: it would give a label
    // with one '&' and '&' as the key.
    const size_t amp = marked.find('&');
    // Without a mark, or with '&' as the last character and so no letter after it, the label stays
    // unchanged and the caller's key is used. That is the path of OK and Cancel. With the default
    // argument the key would be empty, so the labels passed without a key need their mark.
    if (amp == std::string::npos || amp + 1 >= marked.size()) {
        text.label = marked;
        text.key = key;
        return text;
    }
    // Only the '&' is dropped. The East Asian labels write the letter in parentheses after the
    // word, so "(&A)" is shown as "(A)" and the user still sees which key to type.
    text.label = marked.substr(0, amp) + marked.substr(amp + 1);
    text.key = wpx::asciiLower(marked.substr(amp + 1, 1));
    return text;
}

} // namespace

namespace wpx {

// Returns label and key as copies, independent of the table. The box code in WinUser.cpp uses the
// key as what the person types, and identifies the answer by the button id, so translations can
// change both without affecting the recorded answer.
ButtonText boxButtonText(int button, LANGID language) {
    const Texts &texts = textsOf(language);
    switch (button) {
    case IDOK:
        // OK and Cancel pass their key from the row because their labels carry no mark. The key
        // need not be the label's first letter: Korean OK has no Latin letter at all and takes
        // "o".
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
    // Covers IDNO and also any id without a case above, so an unknown id reads as No instead of
    // failing. The ids from buttonsOf in WinUser.cpp are the six above and IDNO; a new kind of
    // button needs its own case here and its own column in Texts.
    default:
        return buttonText(texts.no);
    }
}

// The form the message box code uses, once for each button and again for the default and close
// buttons.
ButtonText boxButtonText(int button) {
    return boxButtonText(button, GetUserDefaultUILanguage());
}

std::string browseForFolderCaption(LANGID language) {
    return textsOf(language).browseCaption;
}

std::string browseForFolderCaption() {
    return browseForFolderCaption(GetUserDefaultUILanguage());
}

// Repeats the three steps of textsOf on the display table; a change to the fallback order belongs
// in both, or a box's buttons and the messages around it could differ in language. The result is a
// reference into the constant table, so nothing is copied.
const DisplayTexts &displayTexts(LANGID language) {
    for (const DisplayRow &row : kDisplayTexts)
        if (row.language == language)
            return row.texts;
    for (const DisplayRow &row : kDisplayTexts)
        if (neutralLanguage(row.language) == neutralLanguage(language))
            return row.texts;
    return kDisplayTexts[0].texts;
}

const DisplayTexts &displayTexts() {
    return displayTexts(GetUserDefaultUILanguage());
}

// Lists the languages in table order, English first, from kTexts alone. It speaks for the display
// messages too only as long as kDisplayTexts has the same languages. Regional variants served
// through a neutral parent are not listed, so absence from the list does not mean English text.
std::vector<LANGID> userTextLanguages() {
    std::vector<LANGID> languages;
    for (const Texts &texts : kTexts)
        languages.push_back(texts.language);
    return languages;
}

} // namespace wpx
