#pragma once
#include "engine/layoutcheck.h"
#include "manifest/packagefilter.h"
#include <string>

// "/plan [file]": what a run would do on this machine, changing nothing.

// Everything a plan reports, gathered before it is written.
struct PlanFacts
{
    bool fOsSupported = true;
    bool fBrowserSupported = true;
    // False when the manifest could not be read into a list.
    bool fListMade = false;
    bool fWin64 = false;
    PackagePlan packages;
    // The packages' declared space against the free space of Program
    // Files' drive; fDiskKnown is false when the platform could not say.
    ULONGLONG ullDiskNeeded = 0;
    ULONGLONG ullDiskFree = 0;
    bool fDiskKnown = false;
};

// A text as a JSON string, quotes included.
std::wstring QuoteJson(const std::wstring& str);
// One word for a package's decision: "install", "remove", "detected",
// "listedAsInstalled", "nothingToRemove" or "otherPlatform".
LPCWSTR GetPlanVerdict(const PackageDecision& decision);
// The plan as one JSON object (the schema is in docs/deploying.md).
std::wstring FormatPlanJson(const PlanFacts& facts);

// A layout check as the same kind of JSON object.
std::wstring FormatLayoutCheckJson(const std::wstring& strFolder, const std::vector<LayoutFileReport>& reports);
// Writes a plan's text as UTF-8; 0 or the platform's error.
DWORD WritePlanFile(LPCWSTR szPath, const std::wstring& strJson);

// Runs the system checks, reads the manifest and builds the package list
// with detection and the platform filter, and stops there: the plan goes to
// the setup log and, when szPlanPath names one, to that file as UTF-8 JSON.
// 0 when the plan was made, 1603 when a check failed or the manifest could
// not be read (the plan says which).
DWORD MakePlan(HINSTANCE hInstance, LPCWSTR szBaseUrl, LPCWSTR szPlanPath, const VersionFileFetcher& fetcher);
