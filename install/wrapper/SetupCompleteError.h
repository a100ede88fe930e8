// The installation-incomplete page (dialog 118): the error code and a link to the help centre.
#pragma once

#include "wrapper/PageStyle.h"

// Reads errorCode whenever the control for it is painted, so the caller sets it before showing the
// page. The icon lives in raw GDI handles that this object owns and frees.
class CSetupCompleteError : public CAxDialogImpl<CSetupCompleteError>,
                            public pages::Page<CSetupCompleteError> {
public:
    enum { IDD = 118 };

    CSetupCompleteError() = default;
    // A copy would hold the same bitmap and DC, and both destructors would delete them.
    CSetupCompleteError(const CSetupCompleteError &) = delete;
    CSetupCompleteError &operator=(const CSetupCompleteError &) = delete;
    ~CSetupCompleteError() override;

    // The code shown on the page.
    int errorCode = 0;

    BEGIN_MSG_MAP(CSetupCompleteError)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    COMMAND_ID_HANDLER(3069, OnHelpCenter)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL &);
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &);
    LRESULT OnHelpCenter(WORD, WORD, HWND, BOOL &);
    LRESULT OnClose(WORD, WORD, HWND, BOOL &);

private:
    void releaseIcon();

    HBITMAP icon = nullptr;
    HDC iconDc = nullptr;
    // The bitmap iconDc was created with; releaseIcon selects it back before deleting the DC.
    HGDIOBJ previousBitmap = nullptr;
};
