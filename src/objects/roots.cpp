#include "objects/roots.h"

// The object trees are not built yet: the roots stay empty.
ObjectNode* g_pLayerRoot = nullptr;
ObjectNode* g_pMenuRoot = nullptr;
ObjectNode* g_pTaskRoot = nullptr;
ObjectNode* g_pSoundRoot = nullptr;
void CreateRootTrees() {}
