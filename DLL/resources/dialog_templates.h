// The library's dialog templates (resource identifiers in resource.h).
#pragma once

namespace qel {

// Makes the templates findable under the module instance for
// DialogBoxParamA; cheap after the first call.
void EnsureDialogTemplates();

}  // namespace qel
