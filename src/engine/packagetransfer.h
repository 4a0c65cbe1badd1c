#pragma once
#include "engine/partialfile.h"
#include "manifest/package.h"

class CRunLink;

// Downloads one package file into its partial file, going on from the
// bytes kept there and trying passing faults again after growing pauses
// (or as long as a busy server asks, within bounds), then from the
// mirrors; fMirrorFirst, after the file failed its digest, passes over the
// address that served it when a mirror can serve instead. 0 when the
// partial file holds the whole file; otherwise the failure after its box.
DWORD TransferWithRetries(const CPackageInfo* pPackage, HINSTANCE hInstance, CRunLink* pLink, LPCWSTR szUrl,
                          CPartialDownload& partial, bool fMirrorFirst);
