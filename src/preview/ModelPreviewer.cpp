#include "preview/ModelPreviewer.h"

namespace brimwell {

ModelPreviewer& ModelPreviewer::shared()
{
    static ModelPreviewer* instance = new ModelPreviewer();
    return *instance;
}

} // namespace brimwell
