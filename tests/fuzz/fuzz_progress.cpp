// The installer's progress records, in sequence, as a package sends them:
// records separated by newlines, each parsed in place and applied.
#include "engine/progressrecord.h"
#include "fuzztext.h"
#include <climits>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData)
{
    InstallerProgress progress = {0, true, 0, 0, false};
    for (std::wstring strRecord : SplitLines(ToUnits(pbData, cbData)))
    {
        int rgFields[4] = {};
        if (!ParseProgressFields(&strRecord[0], rgFields))
        {
            continue;
        }
        ProgressAction action = ApplyProgressRecord(&progress, rgFields);
        // The bar's position is always one that can be negated.
        if (action.fSetPosition && action.nPosition == INT_MIN)
        {
            abort();
        }
    }
    return 0;
}
