#include "preview/QuickLookPreviewer.h"

namespace brimwell {

QuickLookPreviewer& QuickLookPreviewer::shared()
{
    static QuickLookPreviewer* instance = new QuickLookPreviewer();
    return *instance;
}

} // namespace brimwell
