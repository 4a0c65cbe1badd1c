#include "engine/installerui.h"
#include "engine/progressrecord.h"
#include "diag/safestr.h"
#include "engine/runlink.h"
#include <commctrl.h>
#include <stdlib.h>

namespace
{
constexpr UINT c_uKindMask = 0xFF000000;
constexpr UINT c_uKindError = 0x01000000;
constexpr UINT c_uKindFilesInUse = 0x05000000;
constexpr UINT c_uKindProgress = 0x0A000000;
constexpr UINT c_uKindRmFilesInUse = 0x19000000;
// A progress record is a few dozen characters; a longer text is no record.
constexpr size_t c_cchRecord = 256;

InstallerProgress g_progress = {0, true, 0, 0, false};

}

InstallerProgress& GetInstallerProgress()
{
    return g_progress;
}

void ResetInstallerProgress()
{
    g_progress = {0, true, 0, 0, false};
}

INT CALLBACK InstallerUiHandler(LPVOID pvContext, UINT uMessageType, LPCWSTR szMessage)
{
    if (!szMessage || szMessage[0] == L'\0')
    {
        return 0;
    }
    CRunLink* pLink = static_cast<CRunLink*>(pvContext);
    switch (uMessageType & c_uKindMask)
    {
    case c_uKindError:
        MessageBeep(uMessageType & 0xF0);
        return 0;
    case c_uKindFilesInUse:
    case c_uKindRmFilesInUse:
        return IDIGNORE;
    case c_uKindProgress:
    {
        // The installer's text is its own; parse a copy, and only a whole one.
        WCHAR szRecord[c_cchRecord];
        int rgFields[4] = {0, 0, 0, 0};
        if (SUCCEEDED(SafeCopy(szRecord, c_cchRecord, szMessage)) && ParseProgressFields(szRecord, rgFields))
        {
            ProgressAction action = ApplyProgressRecord(&g_progress, rgFields);
            HWND hBar = GetDlgItem(pLink->m_hWnd.load(), IDC_PROGRESS);
            if (action.fSetRange)
            {
                SendMessageW(hBar, PBM_SETRANGE32, 0, action.nRange);
            }
            if (action.fSetPosition)
            {
                SendMessageW(hBar, PBM_SETPOS, static_cast<WPARAM>(action.nPosition), 0);
            }
        }
        // Only the user cancels an install under way; a failure elsewhere
        // lets it finish.
        return pLink->IsCancelledByUser() ? IDCANCEL : IDOK;
    }
    default:
        return 0;
    }
}
