// The destination-folder page (dialog 113): shows the folder the runtime goes to and lets the user
// choose another with the folder browser.
#pragma once

#include "res/resource.h"
#include "wrapper/PageStyle.h"

#include <cstddef>

class CChangeFolder : public CAxDialogImpl<CChangeFolder>, public pages::Page<CChangeFolder> {
public:
    enum { IDD = 113 };

    // The setting INSTALLDIR when given; otherwise "<ProgramFilesDir>\Orvik\ovm1.8.0_93\" when the
    // registry names the program files folder; otherwise empty.
    CChangeFolder();

    // The destination folder.
    char folder[260] = "";
    // Hides the Back button.
    bool hideBack = false;

    // Copies the folder into buffer (at most size - 1 characters and a zero).
    void GetFolder(char *buffer, size_t size) const;

    BEGIN_MSG_MAP(CChangeFolder)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    COMMAND_ID_HANDLER(1028, OnChange)
    COMMAND_ID_HANDLER(IDOK, OnNext)
    COMMAND_ID_HANDLER(IDC_BACK, OnBack)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnChange(WORD, WORD, HWND, BOOL &);
    LRESULT OnNext(WORD, WORD, HWND, BOOL &);
    LRESULT OnBack(WORD, WORD, HWND, BOOL &);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL &);

private:
};
