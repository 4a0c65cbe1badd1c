#include "diag/setuplog.h"
#include "engine/workers.h"
#include "manifest/manifest.h"
#include "platform/networkcost.h"
#include "ui/wizard.h"

bool ShouldDownloadAhead(bool fBuilt, UiMode nMode, bool fLayout, bool fUnmetered)
{
    return fBuilt && nMode == UiModeFull && !fLayout && fUnmetered;
}

void CSetupWizard::StartDownloadAhead()
{
    // The platform is asked only by a setup built for it: the run that the
    // others make stays exactly as it was.
    const bool fBuilt = IsDownloadAheadBuilt();
    if (!fBuilt || IsClosed())
    {
        return;
    }
    if (!ShouldDownloadAhead(fBuilt, GetUiMode(), m_fLayout, IsNetworkUnmetered()))
    {
        CSetupLog::Instance().Info(L"Download ahead: the network may be metered; downloads wait for Accept");
        return;
    }
    CSetupLog::Instance().Info(L"Download ahead: packages are fetched while the licence is read");
    m_fDownloadingAhead = true;
    ResumeWorkerThreads(m_link, nullptr, m_hDownloadThread);
}
